#pragma once
// The recording manager: emergency recordings of the selected camera through
// the camera-control control (the same instance, 407).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop/window.h"
#include "viewer/managers/panel_classes.h"
#include "viewer/records/date_time_value.h"

namespace tuvo::viewer {

class CMaralDlg;
class CAppLogMaral;
class CMInfoMngWnd;
class COQelCameraCtrlOCX;

constexpr int kRecMngWndId = 402;

class CMRecMngWnd : public desk::Window {
 public:
  CMRecMngWnd();
  ~CMRecMngWnd() override;

  int32_t Initialize(CMaralDlg* mainDlg, CAppLogMaral* log = nullptr);
  int32_t SetPtrLink(CVRecDlg* panel, CMInfoMngWnd* info, COQelCameraCtrlOCX* ctrl);
  int32_t StartViewRec();
  int32_t StopViewRec() { return 0; }
  int32_t StartRec();
  int32_t StopRec();
  void ResetRecTime();
  int32_t StartRecCommand(int32_t channel);
  void OutputRecAlarm(int32_t channel);
  // 1 while the channel's emergency recording runs, else 0.
  int32_t RecordingOf(int32_t channel) const {
    return channel >= 1 && static_cast<size_t>(channel) < channels_.size() ? channels_[static_cast<size_t>(channel)].recording
                                                                             : 0;
  }

 protected:
  void OnTimer(int id) override;
  void OnDestroy() override;

 private:
  CMaralDlg* mainDlg_ = nullptr;
  CAppLogMaral* log_;
  CVRecDlg* panel_ = nullptr;
  CMInfoMngWnd* info_ = nullptr;
  COQelCameraCtrlOCX* ctrl_ = nullptr;
  bool started_ = false;
  struct RecState {
    int32_t recording = 0;
    int32_t secondsLeft = -1;  // -1: null
    std::string path;
  };
  std::vector<RecState> channels_;  // index 0 unused
  int32_t periodSeconds_ = -1;      // -1 until the first StartViewRec
  int32_t audioMode_ = -1;          // read on first use
  void ShowSelected(int32_t channel);
};

}  // namespace tuvo::viewer
