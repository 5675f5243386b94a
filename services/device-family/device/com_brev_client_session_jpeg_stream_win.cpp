#include "services/device-family/device/com_brev_client_session_jpeg_stream_win.h"

#include <algorithm>

#include "framework/base/system/util_system_info.h"
#include "framework/base/time/base_time.h"
#include "platform/clock/clock.h"
#include "services/device-family/device/com_brev_unit_info.h"
#include "services/device-family/device/picture_command_line.h"
#include "services/device-family/wire/jpeg_picture_format.h"

namespace tuvo {
namespace {

constexpr char kJpegStreamLogName[] = "ComBrevClientSessionJpegStreamWin";

int32_t JpegStreamSetting(const char* name) { return UtilSystemInfo(0).GetRegValue(name, 0, 0, 1); }

}  // namespace

ComBrevClientSessionJpegStreamWin::ComBrevClientSessionJpegStreamWin(DeviceServiceContext* context)
    : ComBrevClientSessionWin(context, "dev.jpeg") {}

ComBrevClientSessionJpegStreamWin::~ComBrevClientSessionJpegStreamWin() = default;

bool ComBrevClientSessionJpegStreamWin::SetSessionInfo(const std::string& ip, int32_t port, int32_t unitId,
                                                       int32_t channel, int32_t frameRate,
                                                       const std::string& frameSize, const std::string& serviceName,
                                                       std::shared_ptr<ComBrevUnitInfo> unit) {
  jpegLog_.SetName(BaseString(kJpegStreamLogName));
  statistics_.SetName(BaseString("ComBrevClientSessionJpegStreamWin.counter"));
  maxRecvSize_ = kReadBytes;
  // A picture is larger than the 64 KB a fixed buffer holds: with the
  // kernel's own sizing a whole picture waits in the socket, and one wake-up
  // reads it (with 65534 bytes, a 77 KB picture took two wake-ups, and each
  // read's window update sent the device's rest on this thread).
  receiveBufferBytes_ = 0;
  frameRate_ = frameRate;
  frameSize_ = frameSize;
  const std::string node =
      serviceName + "[0]/unit[" + std::to_string(unitId) + "]/ch[" + std::to_string(channel) + "]";
  if (context_ != nullptr && context_->GetServiceObject(node, kJpegStreamInterface)) {
    cameraName_ = context_->GetCameraName(serviceName, unitId, channel);
  }
  return ComBrevClientSessionWin::SetSessionInfo(std::move(unit), ip, port, unitId, channel, serviceName);
}

void ComBrevClientSessionJpegStreamWin::SetAlarm(const std::string& alarm) {
  MutexLock lock(alarmMutex_);
  alarm_ = alarm;
}

const PictureCommandLine::Marks& ComBrevClientSessionJpegStreamWin::PictureMarks() {
  marks_.camera.assign(cameraName_);
  unit_->PositionNameInto(channel_, marks_.position);
  {
    MutexLock lock(alarmMutex_);
    marks_.alarm.assign(alarm_);
  }
  marks_.rec = rec_.load() == 1;
  return marks_;
}

bool ComBrevClientSessionJpegStreamWin::InitInstance() { return ComBrevClientSessionWin::InitInstance(); }

void ComBrevClientSessionJpegStreamWin::ExitInstance() {
  DisconnectOnExit();
  ComBrevClientSessionWin::ExitInstance();
}

void ComBrevClientSessionJpegStreamWin::DisconnectOnExit() {
  if (unit_ != nullptr && state_ != kStateIdle) Disconnect();
}

void ComBrevClientSessionJpegStreamWin::OnSessionMessage(const platform::WorkerMessage& message) {
  if (message.id == kWmNbrevResetStream) ResetStream(message.wParam, message.lParam);
}

int ComBrevClientSessionJpegStreamWin::ResetStream(int64_t wParam, int64_t lParam) {
  if (JpegStreamSetting("useConfFramerate") == 0) frameRate_ = static_cast<int32_t>(lParam);
  if (lParam != 0) {
    if (state_ == kStateIdle && Connect()) state_ = kStateConnecting;
  } else if (state_ != kStateIdle) {
    if (JpegStreamSetting("jpegDisconnectByRst") == 1 && socket_) socket_->SetDisconnectByRst(1);
    Disconnect();
  }
  if (wParam == 1) NotifyError("Not Connect", cameraName_, -1);
  return 0;
}

void ComBrevClientSessionJpegStreamWin::OnClientSocketConnect(int64_t wParam, int64_t error) {
  wakeThreshold_ = 1;  // a new socket's
  ComBrevClientSessionWin::OnClientSocketConnect(wParam, error);
  // A request that could not be sent has closed the connection: the
  // session is idle, so that the next reset connects again.
  if (!socket_) state_ = kStateIdle;
}

int ComBrevClientSessionJpegStreamWin::SendRequest() {
  if (!socket_ || unit_ == nullptr || !ring_) return -1;
  ClearRecvBuffer((*ring_)[publishIndex_]);
  const int32_t rate = MapJpegFrameRate(frameRate_.load(), unit_->GetEModel() == 1, JpegStreamSetting("under1Fps") == 1);
  const auto request = JpegStreamRequest(serviceName_, channel_, rate, frameSize_, unit_->GetIp());
  if (!request) {
    jpegLog_.Error(unitId_, BaseString(kJpegStreamLogName), BaseString("stream request not sendable (frame size or address)"));
  }
  if (!request || socket_->Send(request->data(), request->size()) != static_cast<long>(request->size())) {
    Disconnect();
    NotifyError("Not Connect", cameraName_, channel_);
  }
  return 0;
}

void ComBrevClientSessionJpegStreamWin::OnClientSocketRecv(int64_t wParam, int64_t lParam) {
  if (!ReadBodyStraight()) {
    ComBrevClientSessionWin::OnClientSocketRecv(wParam, lParam);
    // A device sends a picture in one go: the body's rest behind a head
    // read is mostly in already, and is read now rather than after a poll.
    if (state_ == kStateBody) ReadBodyStraight();
  }
  SetWakeThreshold();
}

bool ComBrevClientSessionJpegStreamWin::ReadBodyStraight() {
  if (state_ != kStateBody || !socket_ || !ring_ || backFlag_ != 0) return false;
  RecvSlot& slot = CurrentSlot();
  const int32_t missing = slot.nSize - slot.received;
  uint8_t* bytes = SlotBytes(slot);
  if (missing <= 0 || bytes == nullptr) return false;
  // What follows the body (the stream's line end, often the next head) comes
  // in the same call into the read buffer, instead of waking the session
  // once more for a read of its own.
  const int32_t behind = std::min(kHeadReadBytes, ReadCapacity());
  const long n = socket_->Recv(bytes + slot.received, static_cast<std::size_t>(missing), recvBuffer_.data(),
                               static_cast<std::size_t>(behind));
  if (n > 0) {
    const int32_t intoBody = static_cast<int32_t>(std::min<long>(n, missing));
    slot.received += intoBody;
    OnRecvComplete();
    if (n > intoBody) {
      // As though read on their own: the picture before is finished.
      lastRead_ = static_cast<int32_t>(n) - intoBody;
      ProcessRecvData();
    }
  } else if (n < 0 && platform::IsConnectionLost(static_cast<int>(-n))) {
    state_ = kStateIdle;
  }
  return true;
}

int32_t ComBrevClientSessionJpegStreamWin::BytesWanted() const {
  if (!ring_) return 1;
  if (state_ == kStateBody) {
    const RecvSlot& slot = (*ring_)[recvIndex_];
    return std::max(slot.nSize - slot.received, 1);
  }
  if (state_ == kStateAwaitFirstData) {
    // No start code is decided on with fewer bytes behind it; what is held
    // already counts.
    const int32_t held = backFlag_ == 1 && backData_ ? backData_->nSize : 0;
    return std::max(kJpegMinPictureBytes - held, 1);
  }
  return 1;  // the HTTP answer: every byte may end it
}

void ComBrevClientSessionJpegStreamWin::SetWakeThreshold() {
  if (!socket_) return;
  // Waiting for less than a head read's worth saves no wake-up: such bytes
  // come in one segment, as the next head does. Only a body's larger rest
  // is worth the call, and the mark goes back to one byte after it.
  const int32_t rest = BytesWanted();
  const int32_t wanted = rest > kHeadReadBytes ? rest : 1;
  if (wanted != wakeThreshold_ && socket_->SetReceiveLowWater(wanted)) wakeThreshold_ = wanted;
}

int32_t ComBrevClientSessionJpegStreamWin::GetStartCodePos(const uint8_t* data, int32_t length) {
  return JpegStartCodePos(data, length);
}

int32_t ComBrevClientSessionJpegStreamWin::GetSize(const uint8_t* bodyStart) { return JpegSizeField(bodyStart); }

void ComBrevClientSessionJpegStreamWin::GetTimeStamp(const uint8_t* bodyStart, std::string& timeText) {
  if (auto stamp = JpegTimeStampField(bodyStart)) timeText.assign(*stamp);
}

void ComBrevClientSessionJpegStreamWin::OnRecvComplete() {
  // A read may hold more than one picture: what is left behind a finished
  // picture is searched at once rather than when the next read comes.
  while (CompletePicture() && backFlag_ == 1 && backData_->nSize >= kJpegMinPictureBytes) {
    const std::vector<uint8_t> held(backData_->buffer.begin(), backData_->buffer.begin() + backData_->nSize);
    GetFirstData(held.data(), static_cast<int32_t>(held.size()));
  }
}

bool ComBrevClientSessionJpegStreamWin::CompletePicture() {
  if (!ring_) return false;
  RecvSlot& slot = CurrentSlot();
  if (slot.nSize <= 0 || slot.received == 0 || slot.received < slot.nSize) return false;
  const uint8_t* bytes = SlotBytes(slot);
  if (bytes == nullptr) return false;
  const uint8_t* end = bytes + slot.nSize;
  if (end[-2] == 0xFF && end[-1] == 0xD9) {
    SetJpegBuff();
    NextRecvIndex(recvIndex_);
  } else {
    jpegLog_.Warn(unitId_, BaseString(kJpegStreamLogName),
                  BaseString("JPEG End Code is NOT found(" + std::to_string(unitId_) + ":" + std::to_string(channel_) +
                             ")[" + std::to_string(slot.received) + "/" + std::to_string(slot.nSize) + "]"));
    // The bytes behind the picture stay: the next picture may begin there.
    ClearRecvBuffer(slot);
    dropped_.fetch_add(1);
  }
  state_ = kStateAwaitFirstData;
  return true;
}

BaseMemoryBlock ComBrevClientSessionJpegStreamWin::NewPictureBlock(int32_t size) {
  return BaseMemoryBlock(size, kMakeShared);
}

void ComBrevClientSessionJpegStreamWin::AllocateBody(RecvSlot& slot) {
  BaseMemoryBlock block = NewPictureBlock(slot.nSize);
  if (block.GetBuffer() != nullptr && block.GetBufferSize() >= slot.nSize) {
    slot.block.Share(block);
    return;
  }
  // Its bytes still have to be read off the stream: the buffer takes them.
  ComBrevClientSessionWin::AllocateBody(slot);
}

void ComBrevClientSessionJpegStreamWin::SetJpegBuff() {
  if (unit_ == nullptr || !ring_) return;
  RecvSlot& slot = (*ring_)[publishIndex_];
  const int32_t size = slot.nSize;
  auto object = StreamObject();
  if (object && size > 0 && slot.received == size) {
    statistics_.Mark(3);
    statistics_.Mark(0);
    // Its texts are made only when the record is written: once per picture.
    if (jpegLog_.GetLevel() >= kLogDebug) {
      jpegLog_.Debug(unitId_, BaseString(kJpegStreamLogName), BaseString("SetJpegBuff, pRecvData->nSize"), size);
    }
    BaseMemoryBlock block;
    block.Share(slot.block);
    if (!block.HasImplementation()) {
      // No block was had for it: dropped, but the slot is freed and the
      // publish index moves on below, so the ring stays in step and the
      // stream goes on.
      jpegLog_.Fatal(unitId_, BaseString(kJpegStreamLogName), BaseString("SetJpegBuff(NULL)"));
      dropped_.fetch_add(1);
    } else {
      // Sent as it was received: the slot lets go of the block below.
      block.SetData(nullptr, size);
      statistics_.Mark(1);
      const PictureCommandLine::Marks& marks = PictureMarks();
      const std::string_view time = LocalStandardTimeTextInto(Clock::WallMs(), timeText_);
      TuvoMessage& picture = picture_.Next();
      picture.SetValues(pictureValues_.For(marks, time, size));
      picture.SetData(block);
      picture.SetType(kPictureMessageType);
      // Encoded here, where the last picture's line is at hand, rather than
      // walked out of the values for every picture. Set also when empty: the
      // message may be the last picture's.
      picture.SetHeader(commandLine_.For(marks, time, size, picture.GetValues()));
      statistics_.Mark(2);
      object->Message(picture, 0);
      picture_.Done();
      published_.fetch_add(1);
    }
  }
  ClearRecvBuffer(slot);
  NextRecvIndex(publishIndex_);
}

std::shared_ptr<DeviceMessageReceiver> ComBrevClientSessionJpegStreamWin::StreamObject() {
  // Generation 0: the context cannot tell changes, so every picture looks.
  const uint64_t generation = context_ != nullptr ? context_->GetObjectsGeneration() : 0;
  if (generation == 0 || generation != streamObjectGeneration_) {
    streamObject_ = FindObject(ChannelNode(), kJpegStreamInterface);
    streamObjectGeneration_ = generation;
  }
  return streamObject_;
}

void ComBrevClientSessionJpegStreamWin::Disconnect() {
  ComBrevClientSessionWin::Disconnect();
  wakeThreshold_ = 1;
  jpegLog_.Debug(unitId_, BaseString(kJpegStreamLogName), BaseString("Disconnect(" + ChannelNode() + ")"));
}

}  // namespace tuvo
