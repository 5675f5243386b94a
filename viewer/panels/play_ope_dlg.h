#pragma once
// The playback operation panel (dialog 159): opens playback now or at a
// keypad time, chooses and moves the play span, shows date and time, seeks
// by the time slider, plays both ways at seven speeds, pauses and steps,
// saves stills and marks IN and OUT for an AVI export that it starts,
// follows and cancels. Every action goes to the playback manager.
#include <array>

#include "viewer/panels/panel_frame.h"
#include "viewer/records/date_time_value.h"
#include "viewer/skin/kcolor_btn.h"
#include "viewer/skin/kcolor_progress.h"
#include "viewer/skin/kcolor_slider.h"
#include "viewer/skin/kcolor_static.h"
#include "viewer/skin/kcolor_trackbar.h"

namespace tuvo::viewer {

class CMaralDlg;
class CAppLogMaral;
class CMPlayMngWnd;
struct stPlayState;

class CVPlayOpeDlg : public PanelWindow {
 public:
  static constexpr int kDialogId = 159;
  ~CVPlayOpeDlg() override { Destroy(); }

  int32_t SetPtrIni(CMaralDlg* mainDlg, CAppLogMaral* log);  // shell_ports.cpp
  int32_t SetPtrLink(CMPlayMngWnd* manager);                  // shell_ports.cpp
  int32_t SetPortLink(PlayPort* manager);
  int32_t SetComponentText();
  int32_t SetSpan(int32_t spanType, const DateTimeValue& start, const DateTimeValue& end);
  int32_t SetPlayTime(const DateTimeValue& position, const DateTimeValue& start, const DateTimeValue& end);
  int32_t SetPlayState(int32_t state, int32_t speedCode, int32_t direction);
  int32_t SetPlayState(const stPlayState& state);  // shell_ports.cpp
  int32_t SetMtCh(int32_t camera);
  int32_t EnableExpt(int32_t right);
  int32_t SetExptState(int32_t state, int32_t lock = 0);
  int32_t SetExptProgress(int32_t progress);
  int32_t OpenPlayStream(int32_t selected);
  int32_t SetExptPoint(int32_t in);

  // Speed slider position 0..6 to speed code (7, 6, 5, 1, 2, 3, 4); 0 otherwise.
  static int32_t GetSpeedFromPos(int32_t position);
  // The seek code of a release at `seconds` into the span.
  static int32_t SeekCodeFor(int32_t seconds);
  int32_t ExportState() const { return exportState_; }
  bool Paused() const { return paused_ != 0; }
  bool Dragging() const { return dragging_ != 0; }
  const DateTimeValue& InTime() const { return inTime_; }
  const DateTimeValue& OutTime() const { return outTime_; }

  CKColorStatic m_StcCamLa, m_StcCam, m_StcDate, m_StcSaveGp, m_StcPlaySpanGp, m_StcSpeed, m_StcSpanStart,
      m_StcSpanEnd, m_StcPlayTime, m_StcOut, m_StcIn;
  std::array<CKColorStatic, 7> m_StcScale;  // "1/8" .. "8", left to right
  CKColorProgress m_Progress;
  CKColorSlider m_SliderSpeed, m_SliderTime;
  CKColorTrackBar m_Track1, m_Track2;
  CKColorBtn m_BtnSelTimeOpen, m_BtnNowTimeOpen, m_BtnPrev, m_BtnNext, m_BtnSpanDay, m_BtnSpanHour, m_BtnSpanMinute,
      m_BtnPlay, m_BtnReplay, m_BtnPause, m_BtnStep, m_BtnRestep, m_BtnStill, m_BtnIn, m_BtnOut, m_BtnAVI,
      m_BtnAviCancel;

 protected:
  void OnCreate() override;
  intptr_t OnBtnDown(desk::WindowHandle handle) override;
  intptr_t OnSliderDown(desk::WindowHandle handle) override;
  intptr_t OnSliderUp(desk::WindowHandle handle) override;
  intptr_t OnSliderMove(desk::WindowHandle handle) override;

 private:
  void ShowPoint(CKColorStatic& label, const DateTimeValue& time, int alignment);
  DateTimeValue SpanStart() const;

  PlayPort* play_ = nullptr;
  std::unique_ptr<PlayPort> ownedPlay_;
  int32_t dragging_ = 0;
  int32_t exportEnabled_ = 0;
  int32_t exportState_ = 1;
  int32_t paused_ = 0;
  DateTimeValue selectedTime_, shownPlayTime_, inTime_, outTime_;
};

}  // namespace tuvo::viewer
