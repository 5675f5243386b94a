// Model detection, the first job of every camera control object: the
// version query gives the model (and so the scales); the models that can
// tell their position are then asked for pan, tilt and zoom.
#include "services/com-brevlinks/control/com_brev_service_object_udp_camera_ctrl.h"

#include <string>

#include "platform/clock/clock.h"

namespace tuvo {
namespace {

using namespace brevlinks;  // NOLINT(google-build-using-namespace)

enum DetectStep : int32_t { kVersion = 1, kPosition = 2, kZoom = 3, kSerialPort = 4 };
constexpr int32_t kDetectRetries = 10;
// Once the ten retries are used up, the version query goes out only when the count is a multiple
// of five: 15, 20, 25 and so on.
constexpr int32_t kVersionEvery = 5;
constexpr int32_t kReadRetries = 3;
constexpr int64_t kPauseMs = 200;
constexpr int32_t kSerialRate = 96;  // 9600 bit/s in hundreds
constexpr int32_t kSerialLine = 2;

}  // namespace

// Keeps model_ and scales_ in step. serialType_ has to be set before, because the KD-101 takes its
// scales from it.
void ComBrevServiceObjectUdpCameraCtrl::SetModel(int32_t model) {
  model_ = model;
  scales_ = ScalesOf(model, serialType_);
}

// Sends the query that belongs to the current step_. Repeats call it without NextSequence, so only
// a new question moves the sequence on.
void ComBrevServiceObjectUdpCameraCtrl::SendDetectQuery(Outgoing& out, int64_t pauseMs) {
  switch (step_) {
    case kVersion: Queue(out, Command(2), "getVersionCommand", pauseMs); break;
    // The KD-104 reports one axis per query, so detectAxis_ says which; the other models answer
    // with both axes at once and take 0.
    case kPosition: QueuePositionQuery(out, model_ == kModelKd104 ? detectAxis_ : 0, pauseMs); break;
    case kZoom: QueueZoomQuery(out, pauseMs); break;
    case kSerialPort: {
      // Channels count from 0 and ports from 1, so channel 0 configures port 1. Detect enters this
      // step only with a channel that is not negative.
      const int32_t port = serialChannel_ + 1;
      BaseMemoryBlock d = Command(25);
      codec_.SetParam(d, 25, 6, static_cast<uint16_t>(port));
      codec_.SetParam(d, 25, 7, port == 1 ? 2 : 3);
      codec_.SetParam(d, 25, 8, kSerialRate);
      codec_.SetParam(d, 25, 9, 8);
      codec_.SetParam(d, 25, 10, kSerialLine);
      codec_.SetParam(d, 25, 11, 1);
      Queue(out, d, "setSerialParameterCommand", pauseMs);
      break;
    }
    default: break;
  }
}

// Works as a state machine over step_: the start event sends the version query, an accepted reply
// picks the next step and sends its query, and ticks or time-outs repeat the current one. retry_
// goes back to 0 with each new question. The results land in the same requested and reached fields
// that positioning compares.
void ComBrevServiceObjectUdpCameraCtrl::Detect(int32_t event, Outgoing& out) {
  if (event == kEventStart) {
    // A further start event must not throw a running detection back to the version query.
    if (step_ != kNoStep) return;
    retry_ = 0;
    step_ = kVersion;
    NextSequence();
    SendDetectQuery(out);
    return;
  }
  if (event == kEventTick || event == kEventTimeout) {
    ++retry_;
    if (retry_ > kDetectRetries) {
      // Only the version step waits without limit; the later steps give up at the eleventh tick or
      // time-out.
      if (step_ != kVersion) {
        BackToIdle(out);
        return;
      }
      // A camera that is not there yet is asked now and then.
      if (retry_ % kVersionEvery == 0) SendDetectQuery(out);
      return;
    }
    SendDetectQuery(out);
    return;
  }
  if (event != kEventDatagram) return;
  BaseMemoryBlock d;
  if (!TakeDatagram(d) || !Answers(d)) return;
  const int64_t now = Clock::TickMs();
  auto failed = [&](const char* text) {
    // The count is shared with ticks and time-outs, so a bad reply after three unanswered queries
    // already ends the detection.
    if (++retry_ > kReadRetries) {
      log_.Error(0, BaseString(kClass), BaseString(text), step_);
      BackToIdle(out);
      return;
    }
    SendDetectQuery(out, kPauseMs);
  };
  switch (step_) {
    case kVersion: {
      if (codec_.GetStatus(d, 2) != ComBrevBrevlinksCommand::kStatusOk) {
        log_.Debug(0, BaseString(kClass), BaseString("checkGetVersionCommand error"));
        // Repeated without touching retry_: no later step can run before the model is known.
        SendDetectQuery(out, kPauseMs);
        return;
      }
      const int32_t model = codec_.GetReplyParam(d, 2, 3);
      const int32_t version = codec_.GetReplyParam(d, 2, 4);
      log_.Info(0, BaseString(kClass),
                BaseString("Detect " + GetNode() + " model=" + std::to_string(model) +
                           " version=" + std::to_string(version)));
      // Has to come before the position queries, since both the choice of query and the conversion
      // from pulses depend on the model and its scales.
      SetModel(model);
      NoteReplyTime();
      retry_ = 0;
      if (model == kModelKd104 || model == kModelKd107 || model == kModelKd108) {
        step_ = kPosition;
        detectAxis_ = 0;
      } else if (model == kModelKd101 && serialChannel_ >= 0) {
        // The port is set up before the zoom is asked through it. From there detection goes
        // straight to zoom, so a serial camera's pan and tilt are not read here.
        step_ = kSerialPort;
      } else {
        BackToIdle(out);
        return;
      }
      NextSequence();
      SendDetectQuery(out);
      return;
    }
    case kPosition: {
      if (model_ == kModelKd104) {
        if (!codec_.CheckReply(d, 11)) return failed("checkGetMotorPositionCommand error");
        const int32_t pulses = SignedWord(codec_.GetReplyParam(d, 11, 4));
        if (detectAxis_ == 0) {
          // With the request equal to the reported position, PositioningCheck finds no difference
          // and does not move the camera.
          reqPan_ = reachedPan_ = detectedPan_ = PulsesToPan(pulses, scales_.pan);
          reqPanAt_ = now;
          // The step stays kPosition; only the axis changes, and the next reply is taken as tilt.
          detectAxis_ = 1;
          retry_ = 0;
          NextSequence();
          SendDetectQuery(out);
          return;
        }
        reqTilt_ = reachedTilt_ = detectedTilt_ = PulsesToTilt(pulses, scales_.tilt);
        reqTiltAt_ = now;
      } else {
        if (!codec_.CheckReply(d, 22)) return failed("checkGetMotorPositionCommand error");
        reqPan_ = reachedPan_ = detectedPan_ = PulsesToPan(SignedWord(codec_.GetReplyParam(d, 22, 3)), scales_.pan);
        reqTilt_ = reachedTilt_ = detectedTilt_ =
            PulsesToTilt(SignedWord(codec_.GetReplyParam(d, 22, 4)), scales_.tilt);
        reqPanAt_ = reqTiltAt_ = now;
      }
      log_.Debug(0, BaseString(kClass), BaseString("checkGetMotorPositionCommand ok"));
      NoteReplyTime();
      retry_ = 0;
      step_ = kZoom;
      NextSequence();
      SendDetectQuery(out);
      return;
    }
    case kZoom: {
      std::optional<int32_t> zoom;
      if (Serial()) {
        const auto reply = SerialReply(d);
        if (const auto steps = reply ? SerialPositionValue(*reply) : std::nullopt) {
          zoom = StepsToZoom(*steps, scales_.zoom);
          QueueSerialAck(out);
        }
      } else if (codec_.CheckReply(d, 13)) {
        // The reply counts in units of 40, so 255 becomes 10200, the value of kZoomWordMax.
        zoom = codec_.GetReplyParam(d, 13, 5) * kZoomWordUnit;
      }
      if (!zoom) return failed("checkGetZoomPositionCommand error");
      reqZoom_ = reachedZoom_ = detectedZoom_ = *zoom;
      reqZoomAt_ = now;
      log_.Debug(0, BaseString(kClass), BaseString("checkGetZoomPositionCommand ok"));
      NoteReplyTime();
      BackToIdle(out);
      return;
    }
    case kSerialPort:
      if (codec_.GetStatus(d, 25) != ComBrevBrevlinksCommand::kStatusOk) return failed("set_control_port_config error");
      NoteReplyTime();
      retry_ = 0;
      step_ = kZoom;
      NextSequence();
      SendDetectQuery(out);
      return;
    default: return;
  }
}

}  // namespace tuvo
