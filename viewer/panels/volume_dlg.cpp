#include "viewer/panels/volume_dlg.h"

#include "framework/base/object/program_identity.h"
#include "platform/registry/registry.h"
#include "viewer/panels/panel_util.h"

namespace tuvo::viewer {

std::string CVVolumeDlg::SettingsKey() {
  // The key the information manager reads the settings from: the program's
  // own configuration key.
  return ProgramSettingsKey();
}

void CVVolumeDlg::OnCreate() {
  const Rgb3 white{255, 255, 255};
  MakeStatic(m_StcAudioSend, *this, 1709, desk::Rect::FromSize(-12, 15, 95, 15), white);
  // The send button ends where the volume label begins (its pictures are
  // 54 wide): at 100 wide it would lie under that label.
  MakeButton(m_BtnAudioSend, *this, 1710, desk::Rect::FromSize(76, 5, 54, 35), BtnSkin{0, {818, 819, 820, 817, 0}});
  MakeStatic(m_StcVolume, *this, 1708, desk::Rect::FromSize(130, 15, 54, 15), white);
  MakeButton(m_BtnMute, *this, 1702, desk::Rect::FromSize(184, 5, 42, 35), BtnSkin{0, {557, 558, 559, 556, 0}});
  MakeStatic(m_StcSmall, *this, 1707, desk::Rect::FromSize(226, 15, 43, 15), white);
  m_Slider.Create(this, desk::Rect{}, this, 423, 671, 673, 672);
  m_Slider.Move(desk::Rect::FromSize(267, 8, 149, 29));
  m_Slider.SetRange(0, 65535);
  MakeStatic(m_StcClock, *this, 1770, desk::Rect::FromSize(267, 8, 149, 29), {21, 215, 112}, 714);
  m_StcClock.SetTextFont("Arial", 10, 2);
  MakeStatic(m_StcBig, *this, 1706, desk::Rect::FromSize(417, 15, 38, 15), white);
  m_Picture.Create(this, desk::Rect::FromSize(228, 4, 32, 38), 1779, false);
  m_Picture.SetBitmap(822);
  SetTimer(kTimerClock, 500);
}

void CVVolumeDlg::OnDestroy() {
  KillTimer(kTimerClock);
  if (volume_ < 0 || volume_ > 10) return;  // the volume controls never showed: the stored values stay
  const std::string key = SettingsKey();
  platform::SetDword(key, "VOLUME", static_cast<uint32_t>(volume_));
  platform::SetDword(key, "MUTING", static_cast<uint32_t>(muting_));
}

int32_t CVVolumeDlg::SetPortLink(ViewPort* view, InfoPort* info) {
  if (view == nullptr || info == nullptr) return -1;
  view_ = view;
  info_ = info;
  SetAudioState(0, 1, 0);
  EnableAudio(0, 1);
  return 0;
}

int32_t CVVolumeDlg::SetWndSize(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  Move({left, top, right, bottom});
  Invalidate();
  return 0;
}

int32_t CVVolumeDlg::SetComponentText() {
  m_StcAudioSend.SetText(Component("CVVolumeDlg/m_StcAudioSend"), 1);
  m_StcVolume.SetText(Component("CVVolumeDlg/m_StcVolume"), 1);
  m_StcBig.SetText(Component("CVVolumeDlg/m_StcBig"), 1);
  m_StcSmall.SetText(Component("CVVolumeDlg/m_StcSmall"), 1);
  return 0;
}

int32_t CVVolumeDlg::SetAudioState(int32_t volumeShown, int32_t clockShown, int32_t sendShown) {
  m_StcAudioSend.Show(sendShown != 0);
  m_BtnAudioSend.Show(sendShown != 0);
  desk::Window* volumeControls[] = {&m_StcVolume, &m_BtnMute, &m_StcSmall, &m_Slider, &m_StcBig};
  for (desk::Window* w : volumeControls) w->Show(volumeShown != 0);
  if (volumeShown != 0) {
    if (volume_ > 10 && info_ != nullptr) {
      volume_ = info_->GetRegistry("VOLUME", 5, 0, 10);
      muting_ = info_->GetRegistry("MUTING", 0, 0, 1);
      m_Slider.SetPos(PosFromVolume(volume_));
      if (view_ != nullptr) {
        view_->SetVolume(volume_);
        view_->SetMute(muting_ != 0 ? 1 : 0);
      }
      m_BtnMute.SetState(muting_ != 0 ? 1 : 0);
    }
  } else {
    const int32_t pelum = info_ != nullptr ? info_->GetRegistry("PELUM_MODE", 0, 0, 9999) : 0;
    m_Picture.Show(pelum >= 1);
  }
  m_StcClock.Show(clockShown != 0);
  // The strip shares the bottom of the screen with its neighbours: in live
  // mode the layout panel overlaps its empty left part (the clock is all it
  // shows, at the right), in camera control the event list reaches under
  // its send button. It lies under its sibling panels while it shows only
  // the clock and over them while it holds the audio controls, so every
  // button there takes its touches.
  if (volumeShown != 0 || sendShown != 0) {
    BringToTop();
  } else {
    SendToBottom();
  }
  Invalidate();
  return 0;
}

int32_t CVVolumeDlg::EnableAudio(int32_t receive, int32_t send) {
  m_StcAudioSend.Enable(send != 0);
  m_BtnAudioSend.Enable(send != 0);
  desk::Window* volumeControls[] = {&m_StcVolume, &m_BtnMute, &m_StcSmall, &m_Slider, &m_StcBig};
  for (desk::Window* w : volumeControls) w->Enable(receive != 0);
  return 0;
}

int32_t CVVolumeDlg::StartAudioSend() {
  const int32_t r = view_ != nullptr ? view_->StartLiveAudioSendStream() : 0;
  // Lit, the button tells the operator that the camera hears the
  // microphone: a send that did not start leaves it off (the live-view
  // manager has logged why).
  m_BtnAudioSend.SetState(r == 0 ? 1 : 0);
  return r;
}

int32_t CVVolumeDlg::StopAudioSend() {
  if (view_ != nullptr) view_->StopLiveAudioSendStream();
  m_BtnAudioSend.SetState(0);
  return 0;
}

intptr_t CVVolumeDlg::OnBtnDown(desk::WindowHandle handle) {
  if (handle == 0) return 0;
  if (handle == m_BtnAudioSend.Handle()) {
    Operation("CLICK     CVVolumeDlg::m_BtnAudioSend");
    if (m_BtnAudioSend.GetState() == 0) {
      StartAudioSend();
    } else {
      StopAudioSend();
    }
  } else if (handle == m_BtnMute.Handle()) {
    Operation("CLICK     CVVolumeDlg::m_BtnMute");
    muting_ = m_BtnMute.GetState() == 0 ? 1 : 0;
    if (view_ != nullptr) view_->SetMute(muting_);
    m_BtnMute.SetState(muting_);
  }
  return 0;
}

intptr_t CVVolumeDlg::OnSliderUp(desk::WindowHandle handle) {
  Operation("DROP      CVVolumeDlg::OnKColorSliderLBtnUp");
  if (handle != 0 && handle == m_Slider.Handle()) {
    volume_ = VolumeFromPos(m_Slider.GetPos());
    if (view_ != nullptr) view_->SetVolume(volume_);
  }
  return 0;
}

void CVVolumeDlg::OnTimer(int id) {
  if (id != kTimerClock || !m_StcClock.IsVisible()) return;
  m_StcClock.SetText(FormatTime(NowLocal(), "%Y/%m/%d %H:%M:%S"), 1);
}

}  // namespace tuvo::viewer
