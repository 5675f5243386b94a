#pragma once
// The volume and audio-send strip (dialog 156): a clock, or the volume
// slider with mute and the microphone send button. The volume (0..10) and
// the muting are read from the settings the first time the volume controls
// show and written back when the window ends.
#include "viewer/panels/panel_frame.h"
#include "viewer/skin/kcolor_btn.h"
#include "viewer/skin/kcolor_slider.h"
#include "viewer/skin/kcolor_static.h"

namespace tuvo::viewer {

class CMaralDlg;
class CAppLogMaral;
class CMViewMngDlg;
class CMInfoMngWnd;

class CVVolumeDlg : public PanelWindow {
 public:
  static constexpr int kDialogId = 156;
  static constexpr int kTimerClock = 1;  // 500 ms
  ~CVVolumeDlg() override { Destroy(); }

  int32_t SetPtrIni(CMaralDlg* mainDlg, CAppLogMaral* log);           // shell_ports.cpp
  int32_t SetPtrLink(CMViewMngDlg* view, CMInfoMngWnd* info);         // shell_ports.cpp
  int32_t SetPortLink(ViewPort* view, InfoPort* info);
  int32_t SetWndSize(int32_t left, int32_t top, int32_t right, int32_t bottom);
  int32_t SetComponentText();
  int32_t SetAudioState(int32_t volumeShown, int32_t clockShown, int32_t sendShown);
  int32_t EnableAudio(int32_t receive, int32_t send);
  int32_t StartAudioSend();
  int32_t StopAudioSend();

  int32_t Volume() const { return volume_; }
  int32_t Muting() const { return muting_; }
  static int32_t VolumeFromPos(int32_t position) { return (position * 10 + 65534) / 65535; }
  static int32_t PosFromVolume(int32_t volume) { return volume * 65535 / 10; }
  // Where the volume and muting are written when the window ends.
  static std::string SettingsKey();

  CKColorStatic m_StcAudioSend, m_StcVolume, m_StcSmall, m_StcBig, m_StcClock;
  CKColorBtn m_BtnAudioSend, m_BtnMute;
  CKColorSlider m_Slider;
  CKColorStatic m_Picture;

 protected:
  void OnCreate() override;
  void OnDestroy() override;
  void OnTimer(int id) override;
  intptr_t OnBtnDown(desk::WindowHandle handle) override;
  intptr_t OnSliderUp(desk::WindowHandle handle) override;

 private:
  int32_t volume_ = 100;  // above 10: not read from the settings yet
  int32_t muting_ = 0;
  ViewPort* view_ = nullptr;
  InfoPort* info_ = nullptr;
  std::unique_ptr<ViewPort> ownedView_;
  std::unique_ptr<InfoPort> ownedInfo_;
};

}  // namespace tuvo::viewer
