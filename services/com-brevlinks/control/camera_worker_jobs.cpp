// The jobs of control.camera requests: set pan/tilt, zoom and presets
// (targets for the positioning), read pan/tilt and zoom, the movement
// trigger, and the automatic modes with the alarm output.
#include "services/com-brevlinks/control/com_brev_service_object_udp_camera_ctrl.h"

#include <algorithm>

#include "platform/clock/clock.h"
#include "services/device-family/control/control_values.h"

namespace tuvo {
namespace {

using namespace brevlinks;  // NOLINT(google-build-using-namespace)

// Set jobs do not move the camera themselves; they ask for a position event after this delay, and
// the idle state does the moving.
constexpr int64_t kPositionDelayMs = 50;
constexpr int64_t kQueryPauseMs = 200;
constexpr int64_t kJobBusyPauseMs = 100;
constexpr int32_t kQueryRetries = 3;
constexpr int32_t kBusyRetries = 5;
constexpr int32_t kFunctionSends = 6;
constexpr int32_t kTriggerType = 31;
constexpr int32_t kAutoFocusType = 32;
constexpr int32_t kMotorStateType = 26;
constexpr int32_t kAutoPanType = 27;
constexpr int32_t kAlarmOutType = 30;
constexpr const char* kBadParameter = "illigal parameter";

// Stores the value as a typed number, where PutText stores text.
void PutLong(UtilValues& values, const char* path, int32_t value) {
  UtilTypedValue v(0, 0, kMakeOwning);
  v.SetLong(value);
  values.PutValue(PathText(path), v);
}

}  // namespace

// Marks pan, tilt and zoom as unknown. With -1 the positioning leaves an axis alone, and
// GetPanTilt and GetZoom ask the camera instead of answering from memory.
void ComBrevServiceObjectUdpCameraCtrl::ClearPositions() {
  reqPan_ = reqTilt_ = reqZoom_ = -1;
  reachedPan_ = reachedTilt_ = reachedZoom_ = -1;
  ReportPosition(std::string());
}

// --- targets ------------------------------------------------------------------------

void ComBrevServiceObjectUdpCameraCtrl::SetPanTilt(int32_t event, Outgoing& out) {
  if (event != kEventStart) return;
  // One axis is enough; the one not given keeps its earlier target.
  if (!active_.pan && !active_.tilt) return ReplyError(out, "SET", kBadParameter);
  const int64_t now = Clock::TickMs();
  if (active_.pan) {
    int32_t pan = std::clamp(*active_.pan, 0, kPanMax);
    // The KD-104 cannot turn through the back: its pan stays within 20..340 degrees.
    if (model_ == kModelKd104 && (pan < 2000 || pan > 34000)) pan = reachedPan_ < 18000 ? 2000 : 34000;
    reqPan_ = pan;
    reqPanAt_ = now;
  }
  if (active_.tilt) {
    reqTilt_ = std::clamp(*active_.tilt, 0, kTiltMax);
    reqTiltAt_ = now;
  }
  // The answer below confirms that the target was taken, not that the camera has arrived there.
  out.positionMs = kPositionDelayMs;
  UtilValues reply = NewReply("OK.SET");
  PutText(reply, "/param/name", "direction");
  Reply(out, "OK.SET", reply);
}

void ComBrevServiceObjectUdpCameraCtrl::SetZoom(int32_t event, Outgoing& out) {
  if (event != kEventStart) return;
  if (!active_.zoom) return ReplyError(out, "SET", kBadParameter);
  // The limit depends on the camera kind: a request of 10500 becomes 10000 for a serial camera and
  // 10200 for the others.
  reqZoom_ = std::clamp(*active_.zoom, 0, Serial() ? kSerialZoomMax : kZoomWordMax);
  reqZoomAt_ = Clock::TickMs();
  out.positionMs = kPositionDelayMs;
  UtilValues reply = NewReply("OK.SET");
  PutText(reply, "/param/name", "lens");
  Reply(out, "OK.SET", reply);
}

// Looks up the stored position by number and makes it the target of all three axes. The name is
// kept beside the target values, so that PositioningCheck can report it once the camera has
// reached them.
void ComBrevServiceObjectUdpCameraCtrl::MoveToPreset(int32_t event, Outgoing& out) {
  if (event != kEventStart) return;
  if (!active_.num) return ReplyError(out, "SET", "parameter num error", "name");
  const auto preset = presets_.find(*active_.num);
  if (preset == presets_.end()) return ReplyError(out, "SET", "position not found", "name");
  const StoredPosition& p = preset->second;
  presetName_ = p.name;
  presetPan_ = reqPan_ = p.pan;
  presetTilt_ = reqTilt_ = p.tilt;
  presetZoom_ = reqZoom_ = p.zoom;
  // The new time stamps make a reading that follows shortly answer with the preset's values rather
  // than query the camera.
  reqPanAt_ = reqTiltAt_ = reqZoomAt_ = Clock::TickMs();
  out.positionMs = kPositionDelayMs;
  UtilValues reply = NewReply("OK.SET");
  PutText(reply, "/param/name", "position");
  Reply(out, "OK.SET", reply);
}

// --- readings ------------------------------------------------------------------------

void ComBrevServiceObjectUdpCameraCtrl::ReplyPanTilt(Outgoing& out) {
  // The requested name decides which axes go into the answer: "pan_abs" carries pan only,
  // "direction" both.
  UtilValues reply = NewReply("OK.GET");
  const std::string& name = active_.name;
  PutText(reply, "/param/name", name);
  if (name == "direction" || name == "direction.pan" || name == "pan_abs") PutLong(reply, "/param/pan", reqPan_);
  if (name == "direction" || name == "direction.tilt" || name == "tilt_abs") PutLong(reply, "/param/tilt", reqTilt_);
  Reply(out, "OK.GET", reply);
}

// Answers from memory when both axes are fresh, otherwise asks the camera. Models that report both
// axes at once need one exchange; the KD-104 and serial cameras need two, with step_ 1 for pan and
// step_ 2 for tilt. Each new reading also becomes the target, so that it causes no movement.
void ComBrevServiceObjectUdpCameraCtrl::GetPanTilt(int32_t event, Outgoing& out) {
  const int64_t now = Clock::TickMs();
  const bool singleAxis = model_ == kModelKd104 || Serial();
  if (event == kEventStart) {
    // The KD-101 counts as a model with positions, but without a serial channel there is no camera
    // behind it to ask.
    if (!HasPanTiltPosition(model_) || (Serial() && serialChannel_ < 0)) return ReplyError(out, "GET", "no control");
    // Set jobs stamp these times too, so a read soon after a set returns the target even if the
    // camera is still moving.
    if (reqPan_ != -1 && reqTilt_ != -1 && now - reqPanAt_ < kFreshMs && now - reqTiltAt_ < kFreshMs) {
      return ReplyPanTilt(out);
    }
    retry_ = 0;
    step_ = 1;
    NextSequence();
    QueuePositionQuery(out, 0);
    return;
  }
  auto again = [&](const char* cause) {
    // Three repeats are made; the fourth failure answers the request with an error.
    if (++retry_ > kQueryRetries) {
      log_.Error(0, BaseString(kClass), BaseString("retry error"), step_);
      return ReplyError(out, "GET", cause);
    }
    // After an unusable reply the repeat waits 200 ms; after a time-out it goes out at once, as
    // the waiting is already done.
    Resend(out, event == kEventDatagram ? kQueryPauseMs : 0);
  };
  if (event == kEventTimeout) return again("timeout");
  if (event != kEventDatagram) return;
  BaseMemoryBlock d;
  if (!TakeDatagram(d) || !Answers(d)) return;
  NoteReplyTime();
  if (!singleAxis) {
    if (!codec_.CheckReply(d, 22)) return again("timeout");
    reqPan_ = reachedPan_ = detectedPan_ = PulsesToPan(SignedWord(codec_.GetReplyParam(d, 22, 3)), scales_.pan);
    reqTilt_ = reachedTilt_ = detectedTilt_ = PulsesToTilt(SignedWord(codec_.GetReplyParam(d, 22, 4)), scales_.tilt);
    reqPanAt_ = reqTiltAt_ = now;
    return ReplyPanTilt(out);
  }
  std::optional<int32_t> value;
  if (Serial()) {
    const auto reply = SerialReply(d);
    value = reply ? SerialPositionValue(*reply) : std::nullopt;
    // The acknowledgement is queued before the tilt query that may follow in the same pass.
    if (value) QueueSerialAck(out);
  } else if (codec_.CheckReply(d, 11)) {
    value = SignedWord(codec_.GetReplyParam(d, 11, 4));
  }
  if (!value) return again("timeout");
  if (step_ == 1) {
    reqPan_ = reachedPan_ = detectedPan_ = PulsesToPan(*value, scales_.pan);
    reqPanAt_ = now;
    // Tilt is a new question: it gets its own retries and a new sequence number.
    retry_ = 0;
    step_ = 2;
    NextSequence();
    QueuePositionQuery(out, 1);
    return;
  }
  reqTilt_ = reachedTilt_ = detectedTilt_ = PulsesToTilt(*value, scales_.tilt);
  reqTiltAt_ = now;
  ReplyPanTilt(out);
}

// Same pattern as GetPanTilt with a single exchange: a fresh value is answered from memory,
// otherwise the camera is asked and its reading becomes both the target and the reached zoom.
void ComBrevServiceObjectUdpCameraCtrl::GetZoom(int32_t event, Outgoing& out) {
  const int64_t now = Clock::TickMs();
  auto reply = [&] {
    UtilValues values = NewReply("OK.GET");
    PutText(values, "/param/name", active_.name);
    PutLong(values, "/param/zoom", reqZoom_);
    Reply(out, "OK.GET", values);
  };
  if (event == kEventStart) {
    // reqZoomAt_ is also stamped by SetZoom and MoveToPreset, so a recent target counts as fresh.
    if (reqZoom_ != -1 && now - reqZoomAt_ < kFreshMs) return reply();
    retry_ = 0;
    step_ = 1;
    NextSequence();
    QueueZoomQuery(out);
    return;
  }
  auto again = [&](const char* cause) {
    if (++retry_ > kQueryRetries) {
      log_.Error(0, BaseString(kClass), BaseString("retry error"), step_);
      return ReplyError(out, "GET", cause);
    }
    Resend(out);
  };
  if (event == kEventTimeout) return again("timeout");
  if (event != kEventDatagram) return;
  BaseMemoryBlock d;
  if (!TakeDatagram(d) || !Answers(d)) return;
  std::optional<int32_t> zoom;
  if (Serial()) {
    const auto serial = SerialReply(d);
    if (const auto steps = serial ? SerialPositionValue(*serial) : std::nullopt) {
      // The serial camera reports lens steps, which the scale turns into 0 to 10000; the other
      // branch only multiplies the reply word by 40.
      zoom = StepsToZoom(*steps, scales_.zoom);
      QueueSerialAck(out);
    }
  } else if (codec_.CheckReply(d, 13)) {
    zoom = codec_.GetReplyParam(d, 13, 5) * kZoomWordUnit;
  }
  if (!zoom) return again("retry error");
  NoteReplyTime();
  reqZoom_ = reachedZoom_ = detectedZoom_ = *zoom;
  reqZoomAt_ = now;
  reply();
}

// --- movement trigger ------------------------------------------------------------------

void ComBrevServiceObjectUdpCameraCtrl::Trigger(int32_t event, Outgoing& out) {
  if (event == kEventStart) {
    trigger_.pan = PanAction(active_.panMove);
    trigger_.tilt = TiltAction(active_.tiltMove);
    trigger_.zoom = ZoomAction(active_.zoomMove);
    trigger_.iris = IrisAction(active_.irisMove);
    trigger_.focus = FocusAction(active_.focusMove);
    // The first axis given, in the order pan, tilt, zoom, decides the base speed; a trigger with
    // iris or focus alone uses the general one.
    const int32_t base = trigger_.pan != -1    ? speedPan_
                         : trigger_.tilt != -1 ? speedTilt_
                         : trigger_.zoom != -1 ? speedZoom_
                                               : speedGeneral_;
    // A requested speed of 5 leaves the base unchanged: base 4 with speed 7 gives 6, and base 8
    // with speed 10 gives 13, cut to 10.
    trigger_.speed = active_.speed ? std::clamp(base + *active_.speed - 5, 0, 10) : base;
    const int32_t duration = active_.time.value_or(60);
    retry_ = 0;
    NextSequence();
    // Automatic focus has its own command and wins over the other words of the request, which are
    // then not sent.
    if (trigger_.focus == 3) {
      triggerType_ = kAutoFocusType;
      if (Serial()) {
        QueueSerial(out, SerialAutoFocus(), "onePushAutoFocusCommand");
      } else {
        Queue(out, Command(kAutoFocusType), "onePushAutoFocusCommand");
      }
      return;
    }
    // Checked before the positions are touched, so a request without a usable word leaves them as
    // they are.
    if (trigger_.pan == -1 && trigger_.tilt == -1 && trigger_.zoom == -1 && trigger_.iris == -1 &&
        trigger_.focus == -1) {
      log_.Error(0, BaseString(kClass), BaseString("trigger without axis"));
      return ReplyError(out, "EXECUTE", kBadParameter);
    }
    // Where a move ends is not known: the position and preset shown go.
    if (trigger_.pan == 0 || trigger_.tilt == 0 || trigger_.zoom == 0) {
      ClearPositions();
    } else {
      ReportPosition(std::string());
    }
    triggerType_ = kTriggerType;
    if (Serial()) {
      QueueSerial(out, SerialMove(trigger_), "executeTriggerCommand");
      return;
    }
    BaseMemoryBlock d = Command(kTriggerType);
    // The order is that of the command's parameters, with focus before iris.
    const int32_t actions[] = {trigger_.pan, trigger_.tilt, trigger_.zoom, trigger_.focus, trigger_.iris};
    for (int32_t i = 0; i < 5; ++i) {
      // Each axis takes two parameters, a flag and an action: pan uses 6 and 7, iris 14 and 15.
      // The flag tells a stop (1, 0) from an axis that was not given (0, 0).
      codec_.SetParam(d, kTriggerType, 6 + 2 * i, actions[i] != -1 ? 1 : 0);
      codec_.SetParam(d, kTriggerType, 7 + 2 * i, static_cast<uint16_t>(std::max(actions[i], 0)));
    }
    // The duration has to fit a 16-bit word: zero and negative times become 1, larger ones end at
    // 65535.
    codec_.SetParam(d, kTriggerType, 16, static_cast<uint16_t>(duration > 0 ? std::min(duration, 65535) : 1));
    // This command takes a narrower range than trigger_.speed has, so 0 is sent as 1 and 10 as 8.
    codec_.SetParam(d, kTriggerType, 17, static_cast<uint16_t>(std::clamp(trigger_.speed, 1, 8)));
    Queue(out, d, "executeTriggerCommand");
    return;
  }
  if (event == kEventTimeout) {
    // retry_ is shared with the busy replies below but has the lower limit here: after three busy
    // replies, one time-out ends the job.
    if (++retry_ > kQueryRetries) {
      log_.Error(0, BaseString(kClass), BaseString("retry error"), retry_);
      return ReplyError(out, "EXECUTE", "timeout");
    }
    Resend(out);
    return;
  }
  if (event != kEventDatagram) return;
  BaseMemoryBlock d;
  if (!TakeDatagram(d) || !Answers(d)) return;
  int32_t status = 0;
  if (Serial()) {
    const auto reply = SerialReply(d);
    status = reply && !reply->empty() && (*reply)[0] == kSerialAccept ? 0 : 1;
  } else {
    // The reply is read as the type that was sent, 32 for automatic focus and 31 for a movement.
    status = codec_.GetStatus(d, triggerType_);
  }
  if (status == ComBrevBrevlinksCommand::kStatusOk) {
    UtilValues reply = NewReply("OK.EXECUTE");
    PutText(reply, "/param/command", "trigger");
    return Reply(out, "OK.EXECUTE", reply);
  }
  if (status == ComBrevBrevlinksCommand::kStatusBusy) {
    if (++retry_ > kBusyRetries) {
      log_.Error(0, BaseString(kClass), BaseString("retry error"), retry_);
      return ReplyError(out, "EXECUTE", "retry error");
    }
    Resend(out, kJobBusyPauseMs);
    return;
  }
  log_.Debug(0, BaseString(kClass), BaseString("executeTriggerCommand error"), status);
  ReplyError(out, "EXECUTE", "command error");
}

// --- automatic modes and alarm output ------------------------------------------------------

void ComBrevServiceObjectUdpCameraCtrl::FunctionSend(Outgoing& out, int64_t pauseMs) {
  // Callers raise retry_ before they come here, so the first sending and five repeats make six;
  // the sixth failure ends the job.
  if (retry_ >= kFunctionSends) {
    log_.Error(0, BaseString(kClass), BaseString("retry error"), retry_);
    return ReplyError(out, "SET", "timeout");
  }
  Resend(out, pauseMs);
}

// Switches the alarm output or an automatic mode. The alarm output needs one command, sent in step
// 3. A mode change first asks what is running (step 1), stops that if needed (step 2) and starts
// the wanted mode (step 3). Serial cameras skip the first two steps.
void ComBrevServiceObjectUdpCameraCtrl::Function(int32_t event, Outgoing& out) {
  auto done = [&] {
    UtilValues reply = NewReply("OK.SET");
    PutText(reply, "/param/name", active_.name);
    Reply(out, "OK.SET", reply);
  };
  // A new command of the job: the sequence moves on, repeats keep it.
  auto command = [&](int32_t type, int32_t value, const char* name, int64_t pauseMs = 0) {
    NextSequence();
    BaseMemoryBlock d = Command(type);
    codec_.SetParam(d, type, 6, static_cast<uint16_t>(value));
    if (type == kAlarmOutType) codec_.SetParam(d, type, 7, 1);
    Queue(out, d, name, pauseMs);
  };
  auto modeCommand = [&](int32_t mode, bool on, int64_t pauseMs = 0) {
    static constexpr const char* kNames[] = {"", "moveAutoPanCommand", "moveAutoPatrolCommand",
                                             "moveAutoTraceCommand"};
    // An automatic movement takes the camera away from its known position, so the stored values
    // are dropped before the command goes out.
    ClearPositions();
    // Modes 1 to 3 map to command types 27 to 29. Mode 0 does not get here, because the callers
    // handle it first; its name is a filler.
    command(kMotorStateType + mode, on ? 1 : 0, kNames[mode], pauseMs);
  };
  if (event == kEventStart) {
    retry_ = 0;
    // Step 3 tells by this value which command it waits for, so an alarm value from an earlier job
    // must not remain.
    alarmOutValue_ = -1;
    const bool alarmModel = model_ == kModelKd107 || model_ == kModelKd108 || model_ == kModelKd105;
    // The alarm output goes before autoMode. A value other than 0 or 1, or a model without this
    // output, falls through to the mode.
    if (active_.alarmOut && (*active_.alarmOut == 0 || *active_.alarmOut == 1) && alarmModel) {
      alarmOutValue_ = *active_.alarmOut;
      step_ = 3;
      command(kAlarmOutType, alarmOutValue_ != 0 ? 1 : 0, "alarmOutRequestCommand");
      return;
    }
    if (!active_.autoMode) return ReplyError(out, "SET", kBadParameter);
    autoMode_ = AutoModeOf(*active_.autoMode);
    if (Serial()) {
      step_ = 3;
      ClearPositions();
      NextSequence();
      // The serial command knows only on and off here: "pan", "patrol" and "sequence" all switch
      // automatic pan on.
      QueueSerial(out, SerialAutoPan(autoMode_ != 0), "moveAutoPanCommand");
      return;
    }
    step_ = 1;
    NextSequence();
    Queue(out, Command(kMotorStateType), "getMotorStatCommand");
    return;
  }
  if (event == kEventTimeout) {
    ++retry_;
    return FunctionSend(out);
  }
  if (event != kEventDatagram) {
    log_.Error(0, BaseString(kClass), BaseString("illegal eventNum"), event);
    return BackToIdle(out);
  }
  BaseMemoryBlock d;
  if (!TakeDatagram(d) || !Answers(d)) return;
  switch (step_) {
    case 1: {
      const uint16_t running = codec_.GetReplyParam(d, kMotorStateType, 3);
      // A running mode above 3 is treated like a failed reply, since it is used below as an index
      // into the command names.
      if (!codec_.CheckReply(d, kMotorStateType) || running > 3) {
        log_.Debug(0, BaseString(kClass), BaseString("checkMotorStat error"));
        ++retry_;
        return FunctionSend(out);
      }
      runningMode_ = running;
      retry_ = 0;
      // Also covers the case where nothing runs and nothing is wanted; no command is sent then.
      if (autoMode_ == runningMode_) return done();
      if (runningMode_ != 0) {
        step_ = 2;
        // The running mode has to be switched off before another starts: from patrol (2) to pan
        // (1), type 28 goes out with 0, then type 27 with 1.
        return modeCommand(runningMode_, false);
      }
      step_ = 3;
      return modeCommand(autoMode_, true);
    }
    case 2:
      if (!codec_.CheckReply(d, kAutoPanType)) {
        ++retry_;
        return FunctionSend(out);
      }
      // Each step gets its own six sendings.
      retry_ = 0;
      // Switching off was all that was asked for, so there is no mode to start.
      if (autoMode_ == 0) return done();
      step_ = 3;
      return modeCommand(autoMode_, true, kJobBusyPauseMs);
    case 3: {
      bool ok = false;
      if (Serial()) {
        const auto reply = SerialReply(d);
        ok = reply && !reply->empty() && (*reply)[0] == kSerialAccept;
        if (!ok) {
          ++retry_;  // the time-out sends it again
          return;
        }
      } else {
        // An alarm value of 0 is a real request (output off), hence the test for 0 or more.
        ok = codec_.CheckReply(d, alarmOutValue_ >= 0 ? kAlarmOutType : kAutoPanType);
      }
      if (ok) return done();
      ++retry_;
      return FunctionSend(out);
    }
    default:
      log_.Error(0, BaseString(kClass), BaseString("illegal m_sequenceNum"), step_);
      return BackToIdle(out);
  }
}

}  // namespace tuvo
