/*
 * Sums the attached rings into one 16-bit stream and sends it to a sound device or, in virtual
 * time, to memory. The device output opens its sink once and starts a thread at the first Attach
 * that finds it open; the thread then mixes and writes period after period until the output is
 * destroyed or a write fails. The base class guards the ring list with its own mutex, separate
 * from the one each derived class has for its state.
 */
#include "platform/audio/mixed_output.h"

#include <algorithm>
#include <fstream>

#include "platform/clock/clock.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo {
namespace {

constexpr size_t kPeriodSamples = 160;  // 20 ms
constexpr int64_t kLeadMs = 100;       // written ahead of the device's clock

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutText(std::vector<uint8_t>& out, const char* text) {
  for (; *text != '\0'; ++text) out.push_back(static_cast<uint8_t>(*text));
}

Mutex processMutex;
std::shared_ptr<MixedAudioOutput> processOutput;  // guarded by processMutex

}  // namespace

void MixedAudioOutput::Attach(PlaybackRing* ring) {
  MutexLock lock(mutex_);
  // A ring listed twice would be mixed twice per period and so run at double speed, as each mix
  // moves its position.
  if (std::find(rings_.begin(), rings_.end(), ring) == rings_.end()) rings_.push_back(ring);
}

void MixedAudioOutput::Detach(PlaybackRing* ring) {
  MutexLock lock(mutex_);
  std::erase(rings_, ring);
}

size_t MixedAudioOutput::AttachedCount() {
  MutexLock lock(mutex_);
  return rings_.size();
}

std::vector<int16_t> MixedAudioOutput::Mix(size_t samples) {
  // Summed in 32 bits and clipped only at the end: 30000 + 10000 − 15000 gives 25000, where
  // clipping after the second ring would give 17767.
  std::vector<int32_t> sum(samples, 0);
  {
    // Held across the mix so that a detached ring is never touched afterwards.
    MutexLock lock(mutex_);
    // Ring notifications run inside this call with the mutex held, so they must not attach or
    // detach rings on this output.
    for (PlaybackRing* ring : rings_) ring->MixInto(sum);
  }
  std::vector<int16_t> out(samples);
  for (size_t i = 0; i < samples; ++i) out[i] = static_cast<int16_t>(std::clamp(sum[i], -32768, 32767));
  return out;
}

DeviceAudioOutput::DeviceAudioOutput(std::shared_ptr<AudioBackend> backend) : backend_(std::move(backend)) {}

DeviceAudioOutput::~DeviceAudioOutput() {
  {
    MutexLock lock(mutex_);
    // Set under the mutex so that the thread cannot miss it between testing the flag and going to
    // sleep.
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool DeviceAudioOutput::OpenLocked(std::string& error) {
  // The device is tried only once; a failure is remembered and later calls report the same reason.
  if (!tried_) {
    tried_ = true;
    sink_ = backend_ ? backend_->Open(AudioFormat{kRingSampleRate, 1, 16}, error_) : nullptr;
    if (!sink_ && error_.empty()) error_ = "no sound device";
  }
  if (!sink_) error = error_;
  return sink_ != nullptr;
}

bool DeviceAudioOutput::Available(std::string& error) {
  MutexLock lock(mutex_);
  return OpenLocked(error);
}

void DeviceAudioOutput::Attach(PlaybackRing* ring) {
  // Added first, so the thread's first mix already contains the ring. It stays attached even when
  // no device can be opened.
  MixedAudioOutput::Attach(ring);
  MutexLock lock(mutex_);
  std::string error;
  if (!thread_.joinable() && OpenLocked(error)) thread_ = std::thread([this] { Run(); });
}

void DeviceAudioOutput::Run() {
  const int64_t start = Clock::TickMs();
  int64_t playedMs = 0;
  for (;;) {
    {
      // A sink that does not block (no real device) is paced by the clock.
      UniqueMutexLock lock(mutex_);
      // Waits until the audio written so far is at most 100 ms ahead of the clock. The first six
      // periods (playedMs 0 to 100) go out at once; the seventh, at 120, waits until 20 ms after
      // the start.
      Clock::WaitUntilTick(wake_, lock.Native(), start + playedMs - kLeadMs,
                           [this]() TUVO_REQUIRES(mutex_) { return stop_; });
      if (stop_) return;
    }
    // Mixed and written without this class's mutex, so a blocking device does not hold up Attach
    // or Available.
    const std::vector<int16_t> mix = Mix(kPeriodSamples);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(mix.data()), mix.size() * 2);
    if (!sink_->Write(bytes)) return;  // the device failed; the rings go on being silent
    playedMs += static_cast<int64_t>(kPeriodSamples) * 1000 / kRingSampleRate;
  }
}

void VirtualAudioOutput::Advance(int64_t ms) {
  const std::vector<int16_t> mix = Mix(static_cast<size_t>(ms * kRingSampleRate / 1000));
  MutexLock lock(mutex_);
  played_.insert(played_.end(), mix.begin(), mix.end());
}

std::vector<int16_t> VirtualAudioOutput::Played() {
  MutexLock lock(mutex_);
  return played_;
}

bool VirtualAudioOutput::WriteWav(const std::string& path) {
  const std::vector<uint8_t> bytes = MakeWav16(Played(), kRingSampleRate);
  std::ofstream out(path, std::ios::binary);
  // If the file could not be opened, the write does nothing and the stream stays failed, so the
  // result is false.
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::vector<uint8_t> MakeWav16(const std::vector<int16_t>& samples, int32_t rate) {
  const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> out;
  out.reserve(44 + dataBytes);
  PutText(out, "RIFF");
  // The RIFF size leaves out its own 8 bytes of the 44-byte header: 160 samples make 320 data
  // bytes and a size of 356.
  PutLe(out, 36 + dataBytes, 4);
  PutText(out, "WAVEfmt ");
  PutLe(out, 16, 4);
  PutLe(out, 1, 2);  // PCM
  PutLe(out, 1, 2);  // mono
  PutLe(out, static_cast<uint32_t>(rate), 4);
  // Bytes per second, followed by bytes per frame and bits per sample.
  PutLe(out, static_cast<uint32_t>(rate) * 2, 4);
  PutLe(out, 2, 2);
  PutLe(out, 16, 2);
  PutText(out, "data");
  PutLe(out, dataBytes, 4);
  for (int16_t s : samples) PutLe(out, static_cast<uint16_t>(s), 2);
  return out;
}

std::shared_ptr<MixedAudioOutput> ProcessAudioOutput() {
  MutexLock lock(processMutex);
  // The backend is taken when the output is created; changing the default backend later does not
  // affect an existing output.
  if (!processOutput) processOutput = std::make_shared<DeviceAudioOutput>(DefaultAudioBackend());
  return processOutput;
}

void SetProcessAudioOutput(std::shared_ptr<MixedAudioOutput> output) {
  MutexLock lock(processMutex);
  // Callers that still hold the previous output keep it alive; otherwise it is destroyed here,
  // which for a device output joins its thread.
  processOutput = std::move(output);
}

}  // namespace tuvo
