// The camera commands of the camera control object: the request datagrams
// of each model (and, for the KD-101's serial camera, the byte strings in
// serial-data datagrams) and the reading of the serial replies.
#include "services/com-brevlinks/control/com_brev_service_object_udp_camera_ctrl.h"

#include <algorithm>

namespace tuvo {
namespace {

using namespace brevlinks;  // NOLINT(google-build-using-namespace)

constexpr int32_t kTypeSerialData = 24;
constexpr size_t kSerialDataOffset = 28;  // the serial bytes of a request
constexpr int64_t kAckPauseMs = 100;

}  // namespace

// Each request carries the current sequence_, and Answers compares replies with the same member,
// so it must not change while an answer is awaited.
BaseMemoryBlock ComBrevServiceObjectUdpCameraCtrl::Command(int32_t type) { return codec_.MakeCommand(sequence_, type); }

// The wait grows with each retry: with a base of 1000, retry_ 0 gives 1000 and retry_ 2 gives
// 3000.
void ComBrevServiceObjectUdpCameraCtrl::ArmTimeout(Outgoing& out) { out.timeoutMs = (retry_ + 1) * timeoutBase_; }

// Besides queuing, this remembers the datagram and its name for Resend and sets the timeout.
// Datagrams that must not be repeated are pushed to out.items directly.
void ComBrevServiceObjectUdpCameraCtrl::Queue(Outgoing& out, BaseMemoryBlock datagram, const char* name,
                                              int64_t pauseMs) {
  last_.Share(datagram);
  lastName_ = name;
  out.items.push_back({pauseMs, datagram, name});
  ArmTimeout(out);
}

// Repeats the remembered datagram with the sequence it was built with, so its answer matches only
// while sequence_ is unchanged. With nothing remembered, neither an item nor a timeout is set.
void ComBrevServiceObjectUdpCameraCtrl::Resend(Outgoing& out, int64_t pauseMs) {
  if (!last_.HasImplementation()) return;
  BaseMemoryBlock again;
  again.Share(last_);
  out.items.push_back({pauseMs, again, lastName_});
  ArmTimeout(out);
}

namespace {
// Fills the fields of a type 24 request, where positions are byte offsets. data tells serial bytes
// to pass on from an acknowledgement and changes bytes 13, 23 and 25; byte 21 holds the number of
// serial bytes.
void PutSerialFields(ComBrevBrevlinksCommand& codec, BaseMemoryBlock& d, int32_t port, bool data,
                     const SerialBytes& bytes) {
  codec.SetParamByte(d, kTypeSerialData, 12, static_cast<uint8_t>(port));
  codec.SetParamByte(d, kTypeSerialData, 13, data ? 1 : 0);
  codec.SetParamByte(d, kTypeSerialData, 14, 1);
  codec.SetParamByte(d, kTypeSerialData, 15, 24);
  codec.SetParamByte(d, kTypeSerialData, 16, 0);
  codec.SetParamByte(d, kTypeSerialData, 20, 8);
  codec.SetParamByte(d, kTypeSerialData, 21, static_cast<uint8_t>(bytes.size()));
  codec.SetParamByte(d, kTypeSerialData, 22, 8);
  codec.SetParamByte(d, kTypeSerialData, 23, data ? 6 : 0);
  codec.SetParamByte(d, kTypeSerialData, 24, 0);
  codec.SetParamByte(d, kTypeSerialData, 25, data ? 1 : 0);
  // The request mask ends at byte 35, which leaves room for eight serial bytes from 28 on.
  // SetParamByte would refuse a ninth and nothing here would notice, so the caller has to limit
  // the size.
  for (size_t i = 0; i < bytes.size(); ++i) {
    codec.SetParamByte(d, kTypeSerialData, static_cast<int32_t>(kSerialDataOffset + i), bytes[i]);
  }
}
}  // namespace

void ComBrevServiceObjectUdpCameraCtrl::QueueSerial(Outgoing& out, const SerialBytes& bytes, const char* name,
                                                    int64_t pauseMs) {
  // Refused before anything is queued, so the remembered datagram and the timeout stay as they
  // were.
  if (bytes.size() > kSerialMaxBytes) {
    log_.Error(0, BaseString(kClass), BaseString("sendSerialData size Error"), static_cast<int32_t>(bytes.size()));
    return;
  }
  BaseMemoryBlock d = Command(kTypeSerialData);
  // The port field is one higher than serialChannel_: channel 0 goes out as 1.
  if (d.HasImplementation()) PutSerialFields(codec_, d, serialChannel_ + 1, true, bytes);
  Queue(out, d, name, pauseMs);
}

void ComBrevServiceObjectUdpCameraCtrl::QueueSerialAck(Outgoing& out) {
  BaseMemoryBlock d = Command(kTypeSerialData);
  if (d.HasImplementation()) PutSerialFields(codec_, d, serialChannel_ + 1, false, {kSerialAccept});
  // Pushed past Queue on purpose: last_ stays the request before it, so a Resend repeats that
  // request and not this acknowledgement, and no timeout is set for it.
  out.items.push_back({0, d, "sendAck"});
  out.items.push_back({kAckPauseMs, BaseMemoryBlock(), ""});  // the camera's breath after a reading
}

// Serial cameras and the kModelKd104 model are asked for one axis at a time. The others get a type
// 22 request that names no axis, so axis has no effect there.
void ComBrevServiceObjectUdpCameraCtrl::QueuePositionQuery(Outgoing& out, int32_t axis, int64_t pauseMs) {
  if (Serial()) {
    QueueSerial(out, SerialQuery(axis == 0 ? kSerialAxisPan : kSerialAxisTilt), "getMotorPositionCommand", pauseMs);
    return;
  }
  if (model_ == kModelKd104) {
    BaseMemoryBlock d = Command(11);
    codec_.SetParam(d, 11, 6, static_cast<uint16_t>(axis));
    Queue(out, d, "getMotorPositionCommand", pauseMs);
    return;
  }
  Queue(out, Command(22), "getMotorPositionCommand", pauseMs);
}

// A negative value means the position is not known. The requested position wins, then the reached
// one, then the detected one: with reqPan_ at -1 and reachedPan_ at 1200 the result is 1200. With
// none known it is 0.
int32_t ComBrevServiceObjectUdpCameraCtrl::PanTarget() const {
  if (reqPan_ >= 0) return reqPan_;
  if (reachedPan_ >= 0) return reachedPan_;
  return std::max(detectedPan_, 0);
}

int32_t ComBrevServiceObjectUdpCameraCtrl::TiltTarget() const {
  if (reqTilt_ >= 0) return reqTilt_;
  if (reachedTilt_ >= 0) return reachedTilt_;
  return std::max(detectedTilt_, 0);
}

// The network request carries both axes at once, so an axis without a new request is filled with
// its last known position from PanTarget or TiltTarget. A serial command moves one axis, chosen by
// axisStep; a step other than kStepSerialPan means tilt.
void ComBrevServiceObjectUdpCameraCtrl::QueuePositionSet(Outgoing& out, int32_t axisStep) {
  const int32_t panPulses = PanToPulses(PanTarget(), scales_.pan);
  const int32_t tiltPulses = TiltToPulses(TiltTarget(), scales_.tilt);
  if (Serial()) {
    const bool pan = axisStep == kStepSerialPan;
    QueueSerial(out, SerialPosition(pan ? kSerialAxisPan : kSerialAxisTilt, pan ? panPulses : tiltPulses),
                "setMotorPositionCommand");
    return;
  }
  const int32_t type = model_ == kModelKd104 ? 12 : 23;
  BaseMemoryBlock d = Command(type);
  codec_.SetParam(d, type, 6, static_cast<uint16_t>(panPulses));
  codec_.SetParam(d, type, 7, static_cast<uint16_t>(tiltPulses));
  codec_.SetParam(d, type, 8, type == 23 ? 3 : 0);
  Queue(out, d, "setMotorPositionCommand");
}

void ComBrevServiceObjectUdpCameraCtrl::QueueZoomQuery(Outgoing& out, int64_t pauseMs) {
  if (Serial()) {
    QueueSerial(out, SerialQuery(kSerialAxisZoom), "getZoomPositionCommand", pauseMs);
    return;
  }
  Queue(out, Command(13), "getZoomPositionCommand", pauseMs);
}

// Uses reqZoom_ as it stands, with no fallback like that of PanTarget, so a zoom must have been
// requested before this is called.
void ComBrevServiceObjectUdpCameraCtrl::QueueZoomSet(Outgoing& out) {
  if (Serial()) {
    QueueSerial(out, SerialPosition(kSerialAxisZoom, ZoomToSteps(reqZoom_, scales_.zoom)), "setZoomPositionCommand");
    return;
  }
  BaseMemoryBlock d = Command(14);
  codec_.SetParam(d, 14, 6, 0);
  // Integer division drops any remainder below one kZoomWordUnit.
  codec_.SetParam(d, 14, 7, static_cast<uint16_t>(reqZoom_ / kZoomWordUnit));
  Queue(out, d, "setZoomPositionCommand");
}

void ComBrevServiceObjectUdpCameraCtrl::QueueAlarmRegistration(Outgoing& out) {
  // Without a port there is nothing to register: no item is queued and no timeout is set, so the
  // caller cannot expect an answer.
  if (alarmPort_ <= 0) {
    log_.Debug(0, BaseString(kClass), BaseString("alarm port error"));
    return;
  }
  BaseMemoryBlock d = Command(19);
  codec_.SetParam(d, 19, 6, static_cast<uint16_t>(alarmPort_));
  Queue(out, d, "alarmRegistCommand");
}

// True for an acknowledge or a refusal that carries the current sequence; whether the request
// succeeded is left to the caller. Anything else is counted in staleDatagrams_ and logged.
bool ComBrevServiceObjectUdpCameraCtrl::Answers(BaseMemoryBlock& datagram) {
  const std::span<const uint8_t> d = BytesOf(datagram);
  const std::optional<uint16_t> code = WordAt(d, 1);
  if (code && (*code == kAckCode || *code == kNakCode) && WordAt(d, 0) == sequence_) return true;
  // An answer to an exchange already over (or no answer at all).
  ++staleDatagrams_;
  log_.Debug(0, BaseString(kClass), BaseString("stale datagram"), WordAt(d, 0).value_or(0));
  return false;
}

// Hands on what SerialReplyBytes returns and logs two of its reasons, a bad result and a bad size.
// Any other failure shows only in the returned value.
std::optional<SerialBytes> ComBrevServiceObjectUdpCameraCtrl::SerialReply(BaseMemoryBlock& datagram) {
  SerialReplyError error = SerialReplyError::kNone;
  std::optional<SerialBytes> bytes = SerialReplyBytes(BytesOf(datagram), &error);
  if (error == SerialReplyError::kResult) log_.Error(0, BaseString(kClass), BaseString("checkSerialData result error"));
  if (error == SerialReplyError::kSize) log_.Error(0, BaseString(kClass), BaseString("checkSerialData Size Error"));
  return bytes;
}

}  // namespace tuvo
