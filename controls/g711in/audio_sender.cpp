/*
 * Turns captured microphone blocks into stream messages. Start opens the session's stream first
 * and the capture second; from then on the capture thread calls SendBlock, which encodes, stamps
 * and sends each block. Stop goes the other way round, so that no block is being sent while the
 * stream is closed. Failures of the capture are logged with the step that failed.
 */
#include "controls/g711in/audio_sender.h"

#include <cstring>
#include <string>
#include <vector>

#include "framework/values/message/tuvo_message.h"
#include "platform/audio/g711.h"

namespace tuvo::controls {
namespace {

constexpr const char* kInInterface = "stream.audio.g711.in";
constexpr int32_t kSamplesPerBlock = 512;
constexpr size_t kBlockBytes = kSamplesPerBlock * 2;
constexpr int32_t kStartErrorCode = 106;
constexpr int32_t kStopErrorCode = 107;

const char* PrepareStep(int32_t result) {
  switch (result) {
    case 10: return "DirectSoundCaptureCreate";
    case 11: return "CreateCaptureBuffer";
    case 12: return "CreateEvent";
    default: return "Get EventI/F";
  }
}

}  // namespace

CAudioSender::CAudioSender(std::shared_ptr<CaptureBackend> capture)
    : framework_("TuvoG711In"), session_(0, 0, kMakeShared), log_(0, 0, kMakeOwning), capture_(std::move(capture)) {
  session_.SetClient(this, 0);
  log_.SetName(BaseString("TuvoG711In"));
}

CAudioSender::~CAudioSender() {
  // Joins the capture thread, which uses the session in SendBlock, before the session is reset.
  capture_.Stop();
  session_.Reset();
}

int32_t CAudioSender::Start() {
  if (!session_.StartAudioStream(BaseString(kInInterface), -1, false, 8000)) return 1;
  // A failed start stops the stream again: the device's audio input is
  // not held by a sender that sends nothing.
  std::string error;
  const int32_t prepared = capture_.Prepare(kSamplesPerBlock, [this](std::span<const uint8_t> b) { SendBlock(b); },
                                            error);
  if (prepared != 0) {
    log_.Error(kStartErrorCode, BaseString("CAudioSender::Start"), BaseString(PrepareStep(prepared)));
    session_.StopStream();
    return 1;
  }
  stamp_ = 0;  // before the first block can be captured
  if (capture_.Start() != 0) {
    log_.Error(kStartErrorCode, BaseString("CAudioSender::Start"), BaseString("Capture Start"));
    session_.StopStream();
    return 1;
  }
  return 0;
}

int32_t CAudioSender::Stop() {
  // A failed capture stop returns before the session is stopped. The capture counts as stopped by
  // then, so calling Stop again gets past this step and closes the stream.
  if (capture_.Stop() != 0) {
    log_.Error(kStopErrorCode, BaseString("CAudioSender::Stop"), BaseString("Capture Stop"));
    return 1;
  }
  return session_.StopStream() ? 0 : 1;
}

void CAudioSender::SendBlock(std::span<const uint8_t> block) {
  // The loop and the encoder below count on exactly 1024 bytes; a block of another size is dropped
  // and does not move the stamp.
  if (block.size() != kBlockBytes) return;
  std::vector<int16_t> samples(kSamplesPerBlock);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Samples arrive low byte first: 0x34, 0x12 becomes 0x1234, and 0xFF, 0xFF becomes -1 through
    // the cast.
    samples[i] = static_cast<int16_t>(block[2 * i] | (block[2 * i + 1] << 8));
  }
  TuvoMessage message(0, 0, kMakeShared);
  UtilValues values = message.GetValues();
  values.PutValue("/command", UtilTypedValue("DATA", 0, kMakeOwning));
  values.PutValue("/interface", UtilTypedValue(kInInterface, 0, kMakeOwning));
  values.PutValue("/data/length", UtilTypedValue(std::to_string(kSamplesPerBlock).c_str(), 0, kMakeOwning));
  values.PutValue("/param/stamp", UtilTypedValue(std::to_string(stamp_).c_str(), 0, kMakeOwning));
  // µ-law takes one byte per sample, so 1024 captured bytes become a payload of 512, the same
  // number as in /data/length.
  BaseMemoryBlock payload(kSamplesPerBlock, 3);
  MulawEncode(samples, std::span(static_cast<uint8_t*>(payload.GetBuffer()), kSamplesPerBlock));
  payload.SetData(nullptr, kSamplesPerBlock);
  message.SetData(payload);
  session_.Send(message);
  if (sent_) sent_(message);
  // Moved on after the message is built, so the stamp is that of the block's first sample: 0, 512,
  // 1024. The result of Send is not looked at, so the stamps count blocks handed over, not blocks
  // that arrived.
  stamp_ += kSamplesPerBlock;
}

}  // namespace tuvo::controls
