/*
 * Turns mouse presses, drags and releases on the view into requests that steer a camera, and
 * offers blocking getters and setters for pan, tilt and zoom. A press picks a zone of the view
 * and, for the drag zones, asks for the current position. The answers come back through Reply and
 * become the base from which Move works out absolute targets, or without which it sends nothing.
 * Release queues the stops that are due and clears the zone, which also ends the effect of later
 * moves. The handlers fill a request list while holding the mutex and pass it to Send once the
 * lock is gone.
 */
#include "controls/jpeg/jpeg_mouse_cam_ctrl.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "controls/jpeg/jpeg_zones.h"
#include "framework/base/memory/base_memory_block.h"
#include "platform/clock/clock.h"
#include "framework/base/system/util_system_info.h"

namespace tuvo::controls {
namespace {

// Shortest time between two moves that are acted on; moves in between are dropped, not queued.
constexpr int64_t kMoveEveryMs = 100;
// Shortest time between two rounds of position requests; a press sooner than that works with the
// positions already held.
constexpr int64_t kRequestEveryMs = 1000;

// Motion codes 0..8: the parameter and its value.
constexpr const char* kMotionName[] = {"tilt", "tilt", "tilt", "pan", "pan", "pan", "zoom", "zoom", "zoom"};
// Both tables are indexed by the Motion values, so the three lists must keep the same order: code
// 3 is kPanLeft and gives pan=left.
constexpr const char* kMotionValue[] = {"up", "down", "stop", "left", "right", "stop", "tele", "wide", "stop"};
enum Motion : int { kTiltUp, kTiltDown, kTiltStop, kPanLeft, kPanRight, kPanStop, kZoomTele, kZoomWide, kZoomStop };

// The motion of arrow zones 3..8.
int ArrowMotion(int zone) {
  // Indexed by zone - 3, so zone 5 gives kPanLeft. Any other zone gives -1, which Motion drops.
  static constexpr int kMotion[] = {kTiltUp, kTiltDown, kPanLeft, kPanRight, kZoomTele, kZoomWide};
  return zone >= 3 && zone <= 8 ? kMotion[zone - 3] : -1;
}

struct Leaf {
  const char* name;
  UtilTypedValue value;
};

// Puts each leaf directly under the root, so a leaf "pan" is stored at "/pan".
UtilValues Tree(std::initializer_list<Leaf> leaves) {
  UtilValues tree(0, kValuesTree, kMakeShared);
  for (const Leaf& leaf : leaves) tree.PutValue(std::string("/") + leaf.name, leaf.value);
  return tree;
}

UtilTypedValue Text(const char* text) { return UtilTypedValue(text, 0, kMakeOwning); }
UtilTypedValue Number(int32_t n) { return UtilTypedValue(n, 0, kMakeOwning); }

// The drag scale of the zoom at press.
double ZoomFactor(int32_t zoom) {
  // Limits must stay in rising order, as the first one not below the zoom wins: 1000 gives 11.8,
  // 1001 gives 8.5, and above 9000 the result is 1.3. The factor divides the drag, so a larger one
  // makes a pixel count for less.
  static constexpr std::pair<int32_t, double> kSteps[] = {{1000, 11.8}, {2000, 8.5}, {3000, 6.2}, {4000, 4.7},
                                                          {5000, 3.7},  {6000, 2.8}, {7000, 2.3}, {8000, 1.8},
                                                          {9000, 1.6}};
  for (const auto& [limit, factor] : kSteps) {
    if (zoom <= limit) return factor;
  }
  return 1.3;
}

}  // namespace

// The defaults 0, 15 and 200 repeat those of the struct's fields, so change them together.
// moveTriggerPitch is used as a divisor and must not be zero.
MouseCamSettings MouseCamSettings::Read() {
  UtilSystemInfo info;
  MouseCamSettings s;
  s.reverseDrag = info.GetRegValue("reverseDrag", 0, 0, 2);
  s.moveTriggerPitch = info.GetRegValue("moveTriggerPitch", 15, 5, 100);
  s.triggerTimeoutMs = info.GetRegValue("trigerCommandTimeout", 200, 0, 1000);
  return s;
}

// The settings are held as a constant copy, so a changed setting takes effect only in a new
// object.
CJpegMouseCamCtrl::CJpegMouseCamCtrl(MouseCamSettings settings) : settings_(settings), log_(0, 0, kMakeOwning) {
  log_.SetName(BaseString("CameraCtrl"));
}

// The sender is not owned. Null makes later presses and moves do nothing, but a call that has
// already copied the pointer still uses it after the lock is released, so the sender must outlive
// such calls.
void CJpegMouseCamCtrl::SetCommandSender(CamCommandSender* sender) {
  MutexLock lock(mutex_);
  sender_ = sender;
}

// The size sets both the zone cells and the drag scale. Until it is set both sides are 0, and
// absolute drags send nothing.
void CJpegMouseCamCtrl::SetSize(int width, int height) {
  MutexLock lock(mutex_);
  width_ = width;
  height_ = height;
}

void CJpegMouseCamCtrl::SetViewMode(int32_t mode) {
  MutexLock lock(mutex_);
  mode_ = mode;
}

// A negative speed leaves the "speed" leaf out, while 0 is sent as a speed. Code 0 with speed 5
// becomes command=trigger, tilt=up, speed=5. The range check protects the table lookups.
void CJpegMouseCamCtrl::Motion(Requests& out, int code, int speed) {
  if (code < 0 || code > 8) return;
  UtilValues parameters = speed >= 0 ? Tree({{"command", Text("trigger")},
                                             {kMotionName[code], Text(kMotionValue[code])},
                                             {"speed", Number(speed)}})
                                     : Tree({{"command", Text("trigger")},
                                             {kMotionName[code], Text(kMotionValue[code])}});
  out.push_back({Kind::kExecute, parameters, settings_.triggerTimeoutMs});
}

// Does not wait: the answer arrives later through Reply.
void CJpegMouseCamCtrl::PositionRequest(Requests& out, const char* name) {
  out.push_back({Kind::kGet, Tree({{"name", Text(name)}}), 0});
}

void CJpegMouseCamCtrl::PressRequests(Requests& out) {
  const int64_t now = Clock::TickMs();
  // requested_ lets the first press through whatever the clock shows.
  if (requested_ && now - lastRequest_ < kRequestEveryMs) return;
  requested_ = true;
  lastRequest_ = now;
  if (zone_ == 1) {
    // Old values are wiped before asking, so a drag cannot start from them while the new answers
    // are on their way. Zone 1 needs all three positions, zone 2 the zoom alone.
    panAtPress_ = tiltAtPress_ = -1;
    PositionRequest(out, "direction.pan");
    PositionRequest(out, "direction.tilt");
  }
  zoomAtPress_ = -1;
  PositionRequest(out, "lens.zoom");
}

void CJpegMouseCamCtrl::Press(int x, int y, int button) {
  log_.Debug(0, BaseString(""), BaseString("OnMouseDown"), 0);
  Requests requests;
  CamCommandSender* sender = nullptr;
  {
    MutexLock lock(mutex_);
    if (button != 0 || sender_ == nullptr) return;
    sender = sender_;
    const float cw = CellWidth(width_);
    const float ch = CellHeight(height_);
    if (mode_ == 1) {
      if (const int32_t zone = FirstZone({kZone1Mode1, kZone2Mode1}, x, y, cw, ch)) {
        zone_ = zone;
        pressX_ = x;
        pressY_ = y;
      }
      PressRequests(requests);
    } else if (mode_ == 2) {
      // Mode 2 sends no speed, and Move ignores this mode, so the motion stays as started until
      // Release queues its stop.
      if (const int32_t zone = ArrowZone(2, x, y, cw, ch)) {
        zone_ = zone;
        Motion(requests, ArrowMotion(zone), -1);
      }
    } else if (mode_ == 3) {
      // Same speed as the motion queued below, so ArrowSpeed sends nothing until the drag changes
      // it. Arrow zones are tried before zones 1 and 2.
      arrowSpeed_ = 5;
      if (const int32_t zone = ArrowZone(3, x, y, cw, ch)) {
        zone_ = zone;
        Motion(requests, ArrowMotion(zone), 5);
        pressX_ = x;
        pressY_ = y;
      } else {
        arrowSpeed_ = -1;
        zone_ = FirstZone({kZone1Mode3, kZone2Mode3}, x, y, cw, ch);
        if (zone_ != 0) {
          pressX_ = x;
          pressY_ = y;
          PressRequests(requests);
        }
      }
    }
  }
  Send(sender, requests);
}

// Works from the position at press, not from the last target, so repeated moves do not add up. In
// a 640 by 480 view at zoom 500, kx and ky are about 11.8. With tilt 0, a drag of 120 pixels to
// the left gives q = 10.67 and a pan step of 106; a drag of 60 pixels up gives t = -55 and raises
// the tilt to 55.
void CJpegMouseCamCtrl::AbsolutePanTilt(Requests& out, int x, int y) {
  double dx = pressX_ - x;
  double dy = pressY_ - y;
  if (settings_.reverseDrag == 1) {
    dx = -dx;
    dy = -dy;
  }
  const double f = ZoomFactor(zoomAtPress_);
  const double kx = f * width_ * 0.0015625;
  const double ky = f * height_ * 0.0020833333333333333;
  // A view without width or height would lead to a division by zero below.
  if (kx == 0 || ky == 0) return;
  // Pan steps grow with the tilt: the factor is 1 at tilt 0 and 1.5 at 9000.
  const double m = 1 + tiltAtPress_ * 0.00005555555555555556;
  const double q = dx >= 0 ? m * (dx / kx + 0.5) : m * (dx / kx - 0.5);
  // Turns the pan direction round for presses low enough in the view; at tilt 9000 that is
  // everything below the middle.
  const bool beyondTop = pressY_ > (9000 - tiltAtPress_) * kx + height_ / 2;
  const auto panStep = static_cast<int32_t>(beyondTop ? q * -10 : q * 10);
  const auto t = static_cast<int32_t>(dy >= 0 ? -10 * (dy / ky + 0.5) : -10 * (dy / ky - 0.5));
  int32_t pan = panAtPress_ - panStep;
  // Pan is circular, 0 to 35999: 100 less a step of 106 is -6 and becomes 35994. Tilt has ends
  // instead and is clamped.
  if (pan < 0) pan += 36000;
  if (pan > 35999) pan -= 36000;
  const int32_t tilt = std::clamp(tiltAtPress_ - t, -3000, 9000);
  // Small moves often give the same target again, which is not sent twice.
  if (pan == lastSetPan_ && tilt == lastSetTilt_) return;
  lastSetPan_ = pan;
  lastSetTilt_ = tilt;
  out.push_back({Kind::kSet, Tree({{"name", Text("direction")}, {"pan", Number(pan)}, {"tilt", Number(tilt)}}), -1});
}

// A drag over the full height is worth 9600 zoom units. At height 480, 120 pixels up from zoom
// 5000 gives 5000 - 2400 = 2600.
void CJpegMouseCamCtrl::AbsoluteZoom(Requests& out, int y) {
  if (height_ <= 0) return;
  const auto zoom = std::clamp(
      static_cast<int32_t>(zoomAtPress_ - static_cast<double>(pressY_ - y) * 96 / height_ * 100), 0, 10000);
  if (zoom == lastSetZoom_) return;
  lastSetZoom_ = zoom;
  out.push_back({Kind::kSet, Tree({{"name", Text("lens")}, {"zoom", Number(zoom)}}), -1});
}

// Starts at speed 5 and changes by one for every full pitch of drag; dragging the way the arrow
// points speeds up for tilt and pan. With a pitch of 15, 30 pixels up gives 7 in zone 3 and 3 in
// zone 4. Shorter drags divide to 0 and leave 5.
void CJpegMouseCamCtrl::ArrowSpeed(Requests& out, int x, int y) {
  const int stepsY = (pressY_ - y) / settings_.moveTriggerPitch;
  const int stepsX = (pressX_ - x) / settings_.moveTriggerPitch;
  int speed = 0;
  switch (zone_) {
    case 3: case 7: speed = 5 + stepsY; break;
    case 4: case 8: speed = 5 - stepsY; break;
    case 5: speed = 5 + stepsX; break;
    case 6: speed = 5 - stepsX; break;
    default: return;
  }
  // The lower bound matters to Motion too, which takes a negative speed as none.
  speed = std::clamp(speed, 0, 10);
  if (speed == arrowSpeed_) return;
  Motion(out, ArrowMotion(zone_), speed);
  arrowSpeed_ = speed;
}

// Steps of -1 to 1 are a dead zone that stops the axis. With a pitch of 15, 45 pixels give speed
// 3, and going back to 20 pixels gives one stop. A running motion is queued again on every call, a
// stop only when `motion` says the axis is not stopped yet.
void CJpegMouseCamCtrl::JoystickAxis(Requests& out, int steps, int forward, int backward, int stopped,
                                     int& motion) {
  if (steps >= 2) {
    Motion(out, forward, steps);
    motion = forward;
  } else if (steps <= -2) {
    Motion(out, backward, -steps);
    motion = backward;
  } else if (motion != stopped) {
    Motion(out, stopped, -1);
    motion = stopped;
  }
}

void CJpegMouseCamCtrl::Move(int x, int y) {
  log_.Debug(0, BaseString(""), BaseString("OnMouseMove"), 0);
  Requests requests;
  CamCommandSender* sender = nullptr;
  {
    MutexLock lock(mutex_);
    if (zone_ == 0 || mode_ == 2 || sender_ == nullptr) return;
    const int64_t now = Clock::TickMs();
    if (moved_ && now - lastMove_ < kMoveEveryMs) return;
    moved_ = true;
    lastMove_ = now;
    sender = sender_;
    log_.Debug(0, BaseString(""), BaseString("OnMouseMove-"), 0);
    // -1 means the answer is not in yet; a drag in zone 1 stays without effect until all three
    // are.
    const bool known = panAtPress_ != -1 && tiltAtPress_ != -1 && zoomAtPress_ != -1;
    const int pitch = settings_.moveTriggerPitch;
    // Under joystick dragging the arrow zones match neither branch, so they keep the speed of the
    // press.
    if (settings_.reverseDrag != 2) {
      if (zone_ == 1 && known) AbsolutePanTilt(requests, x, y);
      if (zone_ == 2 && zoomAtPress_ != -1) AbsoluteZoom(requests, y);
      if (zone_ >= 3 && zone_ <= 8) ArrowSpeed(requests, x, y);
    } else if (zone_ == 1 && known) {
      JoystickAxis(requests, (pressY_ - y) / pitch, kTiltUp, kTiltDown, kTiltStop, tiltMotion_);
      JoystickAxis(requests, (pressX_ - x) / pitch, kPanLeft, kPanRight, kPanStop, panMotion_);
    } else if (zone_ == 2 && zoomAtPress_ != -1) {
      JoystickAxis(requests, (pressY_ - y) / pitch, kZoomTele, kZoomWide, kZoomStop, zoomMotion_);
    }
  }
  Send(sender, requests);
}

// Acts on the zone chosen at press, not on where the button is let go. The zone is cleared even
// without a sender, so no drag stays open.
void CJpegMouseCamCtrl::Release(int x, int y) {
  log_.Debug(0, BaseString(""), BaseString("OnMouseUp"), 0);
  Requests requests;
  CamCommandSender* sender = nullptr;
  {
    MutexLock lock(mutex_);
    if (sender_ != nullptr) {
      sender = sender_;
      if ((zone_ == 1 || zone_ == 2) && (mode_ == 1 || mode_ == 3)) {
        pressX_ = x;
        pressY_ = y;
        if (settings_.reverseDrag == 2) {
          // Only axes still moving get a stop; the states are then reset for the next drag.
          if (panMotion_ != kPanStop) Motion(requests, kPanStop, -1);
          if (tiltMotion_ != kTiltStop) Motion(requests, kTiltStop, -1);
          if (zoomMotion_ != kZoomStop) Motion(requests, kZoomStop, -1);
          panMotion_ = kPanStop;
          tiltMotion_ = kTiltStop;
          zoomMotion_ = kZoomStop;
        }
      }
      if (zone_ >= 3 && zone_ <= 8 && (mode_ == 2 || mode_ == 3)) {
        // Zones 3 and 4 tilt, 5 and 6 pan, 7 and 8 zoom.
        Motion(requests, zone_ <= 4 ? kTiltStop : zone_ <= 6 ? kPanStop : kZoomStop, -1);
      }
    }
    zone_ = 0;
  }
  Send(sender, requests);
}

// Must be called without mutex_ held, since Reply takes it. Requests go out in the order queued,
// and their results are not looked at.
void CJpegMouseCamCtrl::Send(CamCommandSender* sender, Requests& requests) {
  if (sender == nullptr) return;
  for (Request& r : requests) {
    switch (r.kind) {
      case Kind::kGet: sender->GetControl(r.parameters, r.waitMs); break;
      case Kind::kSet: sender->SetControl(r.parameters, r.waitMs); break;
      case Kind::kExecute: sender->ExecuteControl(r.parameters, r.waitMs); break;
    }
  }
}

// Takes only "OK.GET" messages, and from them whichever of the three values are present. If one
// brings pan and tilt while GetPan waits, pan goes to the getter and tilt to the position at
// press.
void CJpegMouseCamCtrl::Reply(TuvoMessage& message) {
  UtilValues values = message.GetValues();
  bool ok = true;
  const char* command = values.GetStringPtr("/command", ok);
  if (!ok || command == nullptr || std::string(command) != "OK.GET") return;
  MutexLock lock(mutex_);
  const std::pair<const char*, int32_t*> fields[] = {
      {"pan", &panAtPress_}, {"tilt", &tiltAtPress_}, {"zoom", &zoomAtPress_}};
  for (const auto& [name, atPress] : fields) {
    bool present = true;
    const int32_t value = values.GetLong(std::string("/param/") + name, present);
    if (!present) continue;
    // A waiting getter takes only the answer to its own name; a late answer
    // of another request is a position at press as usual.
    if (waiting_ && !answered_ && waitedName_ == name) {
      waited_ = value;
      answered_ = true;
      replied_.notify_all();
      continue;
    }
    *atPress = value;
  }
}

// The waiting state is set before the request goes out, so an answer that arrives before the wait
// begins is still found through answered_. On a time-out waited_ is still the -1 set here. There
// is one set of waiting fields, so two getters must not overlap.
int32_t CJpegMouseCamCtrl::Get(const char* name, const char* answerName) {
  CamCommandSender* sender = nullptr;
  {
    MutexLock lock(mutex_);
    if (sender_ == nullptr) return 0;
    sender = sender_;
    waiting_ = true;
    answered_ = false;
    waitedName_ = answerName;
    waited_ = -1;
  }
  sender->GetControl(Tree({{"name", Text(name)}}), 0);
  UniqueMutexLock lock(mutex_);
  Clock::WaitFor(replied_, lock.Native(), kGetterWaitMs,
                 [this]() TUVO_REQUIRES(mutex_) { return answered_; });
  waiting_ = false;
  waitedName_.clear();
  return waited_;
}

// Copies all three under one lock, so no reply can change them halfway.
CJpegMouseCamCtrl::Position CJpegMouseCamCtrl::AtPress() {
  MutexLock lock(mutex_);
  return {panAtPress_, tiltAtPress_, zoomAtPress_};
}

// The request uses the dotted name, while the answer is matched by the short name under "/param/".
int32_t CJpegMouseCamCtrl::GetPan() { return Get("direction.pan", "pan"); }
int32_t CJpegMouseCamCtrl::GetTilt() { return Get("direction.tilt", "tilt"); }
int32_t CJpegMouseCamCtrl::GetZoom() { return Get("lens.zoom", "zoom"); }

// Waits for the command's result with -1, unlike the position requests. A missing sender also
// returns 0, so 0 alone does not prove that something was sent.
int32_t CJpegMouseCamCtrl::Set(UtilValues parameters) {
  CamCommandSender* sender = nullptr;
  {
    MutexLock lock(mutex_);
    sender = sender_;
  }
  if (sender == nullptr) return 0;
  return sender->SetControl(parameters, -1) ? 0 : 1;
}

// The setters pass values on as given, without the wrapping and clamping of the drags, and leave
// the last drag targets untouched.
int32_t CJpegMouseCamCtrl::SetPan(int32_t pan) { return Set(Tree({{"name", Text("direction")}, {"pan", Number(pan)}})); }
int32_t CJpegMouseCamCtrl::SetTilt(int32_t tilt) {
  return Set(Tree({{"name", Text("direction")}, {"tilt", Number(tilt)}}));
}
int32_t CJpegMouseCamCtrl::SetZoom(int32_t zoom) { return Set(Tree({{"name", Text("lens")}, {"zoom", Number(zoom)}})); }
int32_t CJpegMouseCamCtrl::SetPanTilt(int32_t pan, int32_t tilt) {
  return Set(Tree({{"name", Text("direction")}, {"pan", Number(pan)}, {"tilt", Number(tilt)}}));
}

}  // namespace tuvo::controls
