// The idle state of the camera control object's worker: starting the
// pending job, driving the camera to the requested pan, tilt and zoom one
// step at a time, and registering the service's alarm port with the camera.
#include "services/com-brevlinks/control/com_brev_service_object_udp_camera_ctrl.h"

#include "platform/clock/clock.h"

namespace tuvo {
namespace {

using namespace brevlinks;  // NOLINT(google-build-using-namespace)

constexpr int32_t kStepRetries = 3;
constexpr int64_t kIdleBusyPauseMs = 10;
constexpr int32_t kLiveNodePoint = 1;
constexpr int64_t kFailureWindowMs = 60000;
constexpr int64_t kRegistrationSpacingMs = 4000;

}  // namespace

// Ends a job or the detection. step_ has to be cleared before the new start event is handled,
// because StartPendingJob does nothing while a step is set.
void ComBrevServiceObjectUdpCameraCtrl::BackToIdle(Outgoing& out) {
  state_ = kIdle;
  step_ = kNoStep;
  jobStarted_ = false;
  worker_.Cancel(kEventTimeout);
  // A request that came meanwhile starts now.
  if (pendingJob_ != kJobNone) out.startEvent = true;
}

// Moves the one pending request into active_ and switches state_ to its job. While a step runs it
// leaves the request pending, and StepEnded calls it again once the step is over.
void ComBrevServiceObjectUdpCameraCtrl::StartPendingJob(Outgoing& out) {
  if (pendingJob_ == kJobNone || step_ != kNoStep) return;
  int32_t next = kIdle;
  switch (pendingJob_) {
    case kJobDetect: next = kDetect; break;
    case kJobFunction: next = kFunction; break;
    case kJobTrigger: next = kTrigger; break;
    case kJobPanTilt: next = kSetPanTilt; break;
    case kJobZoom: next = kSetZoom; break;
    case kJobGetPanTilt: next = kGetPanTilt; break;
    case kJobGetZoom: next = kGetZoom; break;
    case kJobPreset: next = kPreset; break;
    // Lens and position queries have no state of their own here: they leave the pending slot and
    // the worker stays idle.
    default: break;
  }
  // The job works on its own copy, so a newer request can fill the pending slot while this one
  // runs.
  activeGeneration_ = pendingGeneration_;
  active_ = pendingRequest_;
  pendingJob_ = kJobNone;
  if (next == kIdle) return;
  state_ = next;
  jobStarted_ = false;
  out.startEvent = true;
}

// Closes an idle step, whether it succeeded or was given up. The step is cleared first, since
// StartPendingJob would otherwise refuse.
void ComBrevServiceObjectUdpCameraCtrl::StepEnded(Outgoing& out) {
  step_ = kNoStep;
  worker_.Cancel(kEventTimeout);
  StartPendingJob(out);
}

void ComBrevServiceObjectUdpCameraCtrl::Idle(int32_t event, Outgoing& out) {
  switch (event) {
    case kEventStart:
      StartPendingJob(out);
      return;
    case kEventTick:
      // A registration waits for a positioning step to end rather than cut it off.
      if (alarmWanted_ && !alarmDone_ && step_ == kNoStep) {
        step_ = kStepAlarm;
        retry_ = 0;
        NextSequence();
        QueueAlarmRegistration(out);
        // Nothing was sent that could be answered, and a step left set would hold back pending
        // jobs and positioning.
        if (out.items.empty()) step_ = kNoStep;  // no port to register
      }
      return;
    case kEventDatagram: {
      BaseMemoryBlock datagram;
      if (!TakeDatagram(datagram)) return;
      if (!Answers(datagram) || step_ == kNoStep) return;  // nothing asked for it
      IdleDatagram(datagram, out);
      return;
    }
    case kEventTimeout:
      // A time-out that arrives after its step has ended has nothing to repeat.
      if (step_ == kNoStep) return;
      if (step_ != kStepAlarm && reqPan_ == reachedPan_ && reqTilt_ == reachedTilt_ && reqZoom_ == reachedZoom_) {
        return;
      }
      // A positioning step is repeated three times and dropped at the fourth time-out. A
      // registration is not repeated here; alarmDone_ stays false, so a later tick sends it again.
      if (++retry_ > kStepRetries || step_ == kStepAlarm) {
        if (step_ != kStepAlarm) log_.Error(0, BaseString(kClass), BaseString("retry error"), step_);
        StepEnded(out);
        return;
      }
      Resend(out);
      return;
    case kEventPosition:
      if (step_ != kNoStep) {
        out.positionMs = 50;  // after the step that runs
        return;
      }
      PositioningCheck(out);
      return;
    default: return;
  }
}

// Judges the reply to the running step. Success marks the target as reached and moves on to the
// next axis, busy repeats the command after a short pause, and other results end the step. A
// registration reply goes to AlarmResult instead.
void ComBrevServiceObjectUdpCameraCtrl::IdleDatagram(BaseMemoryBlock& datagram, Outgoing& out) {
  int32_t status = ComBrevBrevlinksCommand::kStatusRefused;
  switch (step_) {
    case kStepPanTilt:
      status = codec_.GetStatus(datagram, model_ == kModelKd104 ? 12 : 23);
      break;
    case kStepZoom:
      if (Serial()) {
        const auto reply = SerialReply(datagram);
        // A serial camera answers with a byte, not a status word; mapping it to 0 or 1 lets the
        // checks below serve both kinds.
        status = reply && !reply->empty() && (*reply)[0] == kSerialAccept ? 0 : 1;
      } else {
        status = codec_.GetStatus(datagram, 14);
      }
      break;
    case kStepSerialPan:
    case kStepSerialTilt: {
      const auto reply = SerialReply(datagram);
      status = reply && !reply->empty() && (*reply)[0] == kSerialAccept ? 0 : 1;
      break;
    }
    case kStepAlarm:
      AlarmResult(codec_.GetStatus(datagram, 19), out);
      return;
    default: return;
  }
  const bool zoom = step_ == kStepZoom;
  if (status == ComBrevBrevlinksCommand::kStatusOk) {
    log_.Debug(0, BaseString(kClass), BaseString(zoom ? "set_zoom_position ok" : "move_motor_pos_pulse ok"));
    if (zoom) {
      reachedZoom_ = reqZoom_;
    } else {
      // A combined step confirms both axes, a serial step only its own. An axis without a target
      // (-1) keeps its reached value.
      if (step_ != kStepSerialTilt && reqPan_ >= 0) reachedPan_ = reqPan_;
      if (step_ != kStepSerialPan && reqTilt_ >= 0) reachedTilt_ = reqTilt_;
    }
    NoteReplyTime();
    step_ = kNoStep;
    // Goes straight on to the next axis instead of ending the step, so a pending job waits until
    // pan, tilt and zoom are done or one of them fails.
    PositioningCheck(out);
    return;
  }
  if (status == ComBrevBrevlinksCommand::kStatusBusy) {
    log_.Debug(0, BaseString(kClass), BaseString(zoom ? "set_zoom_position busy" : "move_motor_pos_pulse busy"));
    // Busy replies use up the same count that the time-out branch compares with kStepRetries.
    ++retry_;
    Resend(out, kIdleBusyPauseMs);
    return;
  }
  log_.Error(0, BaseString(kClass), BaseString("ack error"), status);
  StepEnded(out);
}

// Picks the next axis whose target differs from what was reached, in the order pan, tilt, zoom,
// and sends one step for it. With all three changed, a serial camera takes three steps and the
// others two, as they set pan and tilt together. The preset name is reported only once all three
// reached values match the preset.
void ComBrevServiceObjectUdpCameraCtrl::PositioningCheck(Outgoing& out) {
  const bool atPreset = !presetName_.empty() && reachedPan_ == presetPan_ && reachedTilt_ == presetTilt_ &&
                        reachedZoom_ == presetZoom_;
  ReportPosition(atPreset ? presetName_ : std::string());
  retry_ = 0;
  // A target of -1 means none is known, so the axis is left alone.
  if (reqPan_ != -1 && reqPan_ != reachedPan_) {
    step_ = Serial() ? kStepSerialPan : kStepPanTilt;
  } else if (reqTilt_ != -1 && reqTilt_ != reachedTilt_) {
    step_ = Serial() ? kStepSerialTilt : kStepPanTilt;
  } else if (reqZoom_ != -1 && reqZoom_ != reachedZoom_) {
    step_ = kStepZoom;
  } else {
    StepEnded(out);
    return;
  }
  NextSequence();
  SendStep(out);
}

void ComBrevServiceObjectUdpCameraCtrl::SendStep(Outgoing& out) {
  if (step_ == kStepZoom) {
    QueueZoomSet(out);
  } else if (step_ == kStepAlarm) {
    QueueAlarmRegistration(out);
  } else {
    QueuePositionSet(out, step_);
  }
}

// Adapts the time-out to the fastest answer so far: a reply after 30 ms sets the base to 2 * 30 +
// 200 = 260 ms. Slower replies change nothing, so the base only shrinks here.
void ComBrevServiceObjectUdpCameraCtrl::NoteReplyTime() {
  const int64_t took = Clock::TickMs() - sendTime_;
  if (took >= 0 && took < shortest_) {
    shortest_ = took;
    timeoutBase_ = 2 * shortest_ + 200;
  }
}

// Handles the outcome of a registration. Success stops further ones through alarmDone_; a failure
// leaves it unset, so the ticks go on trying.
void ComBrevServiceObjectUdpCameraCtrl::AlarmResult(int32_t status, Outgoing& out) {
  if (status == ComBrevBrevlinksCommand::kStatusOk) {
    alarmDone_ = true;  // before the record, so whoever reads the record finds it done
    if (alarmFailures_ > 0) {
      log_.Write(kLogInfo, 0, BaseString("/string/service/com/alarmRegisterOK"), BaseString("Alarm Regist OK"), 0,
                 BaseString(cameraNode_), kLiveNodePoint);
      alarmFailures_ = 0;
    } else {
      log_.Info(0, BaseString(kClass), BaseString("Alarm Regist OK"));
    }
    NoteReplyTime();
    StepEnded(out);
    return;
  }
  // Only the first failure of a series is written to the log.
  if (++alarmFailures_ == 1) {
    const char* path = "/string/service/com/alarmRegisterError ";
    const char* text = "Alarm Regist Error";
    if (status == ComBrevBrevlinksCommand::kStatusPassword) {
      path = "/string/service/com/alarmPasswordError";
      text = "Alarm Regist Error(Password)";
    } else if (status == ComBrevBrevlinksCommand::kStatusNoRoom) {
      path = "/string/service/com/alarmRegOverError";
      text = "Alarm Regist Error(size over)";
    }
    log_.Write(kLogWarn, 0, BaseString(path), BaseString(text), status, BaseString(cameraNode_), kLiveNodePoint);
  }
  // One report per interval of failures (a registration every tick).
  if (alarmFailures_ >= errorIntervalMin_ * kFailureWindowMs / kRegistrationSpacingMs) alarmFailures_ = 0;
  StepEnded(out);
}

void ComBrevServiceObjectUdpCameraCtrl::ReportPosition(const std::string& name) {
  // The picture object is looked up on first use and then kept. As long as it is not found, the
  // lookup is repeated at each report and the report itself is dropped.
  if (!pictureObject_.HasImplementation()) pictureObject_.Share(FindObject(cameraNode_, "stream.video.jpeg"));
  if (!pictureObject_.HasImplementation()) return;
  pictureObject_.SetValue(BaseString("position"), UtilTypedValue(name.c_str(), 0, kMakeOwning));
}

}  // namespace tuvo
