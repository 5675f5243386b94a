#pragma once
// The playback manager: synchronised playback of the selected camera through
// the view control, the play span of the panel, still pictures and exports.
#include <cstdint>
#include <string>

#include "platform/desktop/window.h"
#include "viewer/managers/panel_classes.h"
#include "viewer/records/date_time_value.h"

namespace tuvo::viewer {

class CMaralDlg;
class CAppLogMaral;
class CMInfoMngWnd;
class CMViewMngDlg;
class COQelViewOCX;

constexpr int kPlayMngWndId = 405;

// Play state 0 closed, 1 playing, 2 paused; speed code 1..7; direction 1
// forward, -1 reverse.
struct stPlayState {
  int32_t state = 0;
  int32_t speed = 1;
  int32_t direction = 1;
};

class CMPlayMngWnd : public desk::Window {
 public:
  CMPlayMngWnd();
  ~CMPlayMngWnd() override;

  int32_t Initialize(CMaralDlg* mainDlg, CAppLogMaral* log = nullptr);
  int32_t SetPtrLink(CMViewMngDlg* view, CMInfoMngWnd* info, COQelViewOCX* ctrl, CVPlayOpeDlg* panel);
  int32_t StartViewPlay();
  int32_t StopViewPlay();
  int32_t OpenPlayStream(const DateTimeValue& time, int32_t seekCode);
  int32_t ClosePlayStream();
  int32_t Play(int32_t direction, int32_t speedCode);
  int32_t Pause();
  int32_t Step(int32_t direction);
  int32_t Seek(const DateTimeValue& time, int32_t seekCode);
  int32_t ChangePlaypeed(int32_t speedCode);
  int32_t ChangePlaySpanAbsolute(int32_t spanType);
  int32_t SlidePlaySpan(int32_t direction, int32_t seek);
  int32_t SnapShot(int32_t showMessage);
  int32_t StartExportAVI(const DateTimeValue& start, const DateTimeValue& end);
  int32_t CancelExportAVI();
  void SetExptProgress(int32_t progress);
  void SetPlayState(int32_t controlState);
  int32_t SetMtCh(int32_t channel);
  int32_t GetPlayState(stPlayState& out) const;
  int32_t GetPlaySpan(DateTimeValue& start, DateTimeValue& end) const;
  int32_t GetNowPlayOffset() const { return kNowOffsetSeconds; }
  static int32_t GetSpeedValue(int32_t speedCode);
  // "%04d%02d%02d%02d%02d%02d00%01d": the time and the seek code.
  static std::string SeekTimeText(const DateTimeValue& time, int32_t seekCode);
  // Replaces the characters file names cannot hold by "_".
  static std::string MakeFileName(std::string name);

  static constexpr int32_t kNowOffsetSeconds = 40;

 protected:
  void OnTimer(int id) override;

 private:
  CMaralDlg* mainDlg_ = nullptr;
  CAppLogMaral* log_;
  CMViewMngDlg* view_ = nullptr;
  CMInfoMngWnd* info_ = nullptr;
  COQelViewOCX* ctrl_ = nullptr;
  CVPlayOpeDlg* panel_ = nullptr;
  stPlayState play_;
  DateTimeValue position_, spanStart_, spanEnd_;
  int32_t spanType_ = 2;  // 1 day, 2 hour, 3 ten minutes
  bool exporting_ = false;
  bool exportCancelled_ = false;
  int32_t audioMode_ = -1;  // read at the first opening

  void PanelPlayState();
  void PanelPlayTime();
  void PanelSpan();
  void PanelExportState(int32_t state);
  void LogCall(int32_t result, const char* op, const char* call);
};

}  // namespace tuvo::viewer
