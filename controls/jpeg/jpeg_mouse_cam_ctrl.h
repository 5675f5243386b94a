#pragma once
// Camera control by mouse on the view: presses, drags and releases of the
// left button in the view modes 1 to 3 become requests on the camera's
// control session (absolute pan, tilt and zoom, arrow motions with speeds,
// or joystick speeds), and the control's pan, tilt and zoom getters and
// setters go the same way.
//
// Press, move, release, getters and setters run on the user-interface
// thread; replies arrive on the session's thread. Requests are built under
// the lock and sent after it is released, so a reply never waits for a
// sender that waits for its own answer.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "framework/base/log/base_log.h"
#include "framework/values/message/tuvo_message.h"
#include "framework/values/tree/util_values.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::controls {

// Where the requests go: the control session's GET, SET and EXECUTE with
// the given parameters (their leaves become the SSP parameters). A wait of
// 0 does not wait for the answer, -1 waits the command time-out.
class CamCommandSender {
 public:
  virtual ~CamCommandSender() = default;
  virtual bool GetControl(const UtilValues& parameters, int32_t waitMs) = 0;
  virtual bool SetControl(const UtilValues& parameters, int32_t waitMs) = 0;
  virtual bool ExecuteControl(const UtilValues& parameters, int32_t waitMs) = 0;
};

struct MouseCamSettings {
  int32_t reverseDrag = 0;        // 0 absolute, 1 absolute reversed, 2 joystick
  int32_t moveTriggerPitch = 15;  // pixels of drag per speed step
  int32_t triggerTimeoutMs = 200;  // wait of every motion command
  // The settings "reverseDrag", "moveTriggerPitch", "trigerCommandTimeout".
  static MouseCamSettings Read();
};

class CJpegMouseCamCtrl {
 public:
  explicit CJpegMouseCamCtrl(MouseCamSettings settings = MouseCamSettings::Read());
  CJpegMouseCamCtrl(const CJpegMouseCamCtrl&) = delete;
  CJpegMouseCamCtrl& operator=(const CJpegMouseCamCtrl&) = delete;

  void SetCommandSender(CamCommandSender* sender);
  void ForgetCommandSender() { SetCommandSender(nullptr); }
  void SetSize(int width, int height);
  void SetViewMode(int32_t mode);

  void Press(int x, int y, int button);
  void Move(int x, int y);
  void Release(int x, int y);
  // A message of the control session that nobody waited for.
  void Reply(TuvoMessage& message);

  // Blocking position requests: the answer for the asked name, -1 when none
  // came within the wait (3000 ms); 0 without a command sender.
  int32_t GetPan();
  int32_t GetTilt();
  int32_t GetZoom();
  // 0 sent (or no sender), 1 failed.
  int32_t SetPan(int32_t pan);
  int32_t SetTilt(int32_t tilt);
  int32_t SetZoom(int32_t zoom);
  int32_t SetPanTilt(int32_t pan, int32_t tilt);

  // Pan, tilt and zoom at the last press as the replies told them (-1:
  // unknown); for tests that must wait for the replies.
  struct Position {
    int32_t pan, tilt, zoom;
  };
  Position AtPress();

  // The wait of the getters.
  static constexpr int64_t kGetterWaitMs = 3000;

 private:
  enum class Kind { kGet, kSet, kExecute };
  struct Request {
    Kind kind;
    UtilValues parameters;
    int32_t waitMs;
  };
  using Requests = std::vector<Request>;

  // Under mutex_: queue a motion (code 0..8; speed -1: none), a position
  // request, the position requests of a press.
  void Motion(Requests& out, int code, int speed);
  void PositionRequest(Requests& out, const char* name);
  void PressRequests(Requests& out) TUVO_REQUIRES(mutex_);
  void AbsolutePanTilt(Requests& out, int x, int y) TUVO_REQUIRES(mutex_);
  void AbsoluteZoom(Requests& out, int y) TUVO_REQUIRES(mutex_);
  void ArrowSpeed(Requests& out, int x, int y) TUVO_REQUIRES(mutex_);
  void JoystickAxis(Requests& out, int steps, int forward, int backward, int stopped, int& motion);
  void Send(CamCommandSender* sender, Requests& requests);
  int32_t Get(const char* name, const char* answerName);
  int32_t Set(UtilValues parameters);

  const MouseCamSettings settings_;
  BaseLog log_;
  Mutex mutex_;
  std::condition_variable replied_;
  CamCommandSender* sender_ TUVO_GUARDED_BY(mutex_) = nullptr;
  int32_t mode_ TUVO_GUARDED_BY(mutex_) = 0;
  int32_t zone_ TUVO_GUARDED_BY(mutex_) = 0;
  int pressX_ TUVO_GUARDED_BY(mutex_) = 0;
  int pressY_ TUVO_GUARDED_BY(mutex_) = 0;
  int width_ TUVO_GUARDED_BY(mutex_) = 0;
  int height_ TUVO_GUARDED_BY(mutex_) = 0;
  int32_t panAtPress_ TUVO_GUARDED_BY(mutex_) = -1;
  int32_t tiltAtPress_ TUVO_GUARDED_BY(mutex_) = -1;
  int32_t zoomAtPress_ TUVO_GUARDED_BY(mutex_) = -1;
  int32_t lastSetPan_ TUVO_GUARDED_BY(mutex_) = -1;
  int32_t lastSetTilt_ TUVO_GUARDED_BY(mutex_) = -1;
  int32_t lastSetZoom_ TUVO_GUARDED_BY(mutex_) = -1;
  bool moved_ TUVO_GUARDED_BY(mutex_) = false;
  bool requested_ TUVO_GUARDED_BY(mutex_) = false;
  int64_t lastMove_ TUVO_GUARDED_BY(mutex_) = 0;
  int64_t lastRequest_ TUVO_GUARDED_BY(mutex_) = 0;
  bool waiting_ TUVO_GUARDED_BY(mutex_) = false;
  std::string waitedName_ TUVO_GUARDED_BY(mutex_);  // "pan", "tilt" or "zoom" while a getter waits
  int32_t waited_ TUVO_GUARDED_BY(mutex_) = -1;
  bool answered_ TUVO_GUARDED_BY(mutex_) = false;
  int32_t arrowSpeed_ TUVO_GUARDED_BY(mutex_) = 5;
  int32_t panMotion_ TUVO_GUARDED_BY(mutex_) = 5;
  int32_t tiltMotion_ TUVO_GUARDED_BY(mutex_) = 2;
  int32_t zoomMotion_ TUVO_GUARDED_BY(mutex_) = 8;
};

}  // namespace tuvo::controls
