#pragma once
// The live-view manager: the view area that hosts the view control (410),
// places its cells for each mode and layout, maps cells to cameras, runs
// pages and the preset pages of the automatic sequence.
#include <array>
#include <cstdint>
#include <string>

#include "platform/desktop/window.h"
#include "viewer/managers/panel_classes.h"
#include "viewer/records/layout_tables.h"

namespace tuvo::viewer {

class CMaralDlg;
class CAppLogMaral;
class CMInfoMngWnd;
class COQelViewOCX;

constexpr int kViewMngDlgId = 153;
constexpr int kQelViewId = 410;
constexpr int kViewCells = 16;

class CMViewMngDlg : public desk::Window {
 public:
  CMViewMngDlg();
  ~CMViewMngDlg() override;

  int32_t Initialize(CMaralDlg* mainDlg, CAppLogMaral* log = nullptr);
  int32_t SetPtrLink(CMInfoMngWnd* info, COQelViewOCX* ctrl);
  int32_t SetWndSize(int32_t left, int32_t top, int32_t right, int32_t bottom);
  int32_t SeteSVLayout(int32_t mode, int32_t layout);
  int32_t SetLivePage(int32_t mode, int32_t layout, int32_t direction, int32_t page, int32_t& shownPage);
  int32_t PrisetPage(int32_t mode, int32_t layout, int32_t direction, int32_t page);
  int32_t StartPrisetPageMode();
  int32_t StopPrisetPageMode();
  int32_t SetTuvoViewMtCh(int32_t layout, int32_t firstCamera);
  int32_t SetSelectTuvoView(int32_t camera);
  int32_t SetViewInfo();
  int32_t ShowViewMessage(int32_t cell, const std::string& text);
  int32_t ShowFrameRate(int32_t seconds);
  int32_t HideTuvoView();
  int32_t StoptView();
  int32_t StartLiveStream(int32_t camera, int32_t cell, int32_t fps);
  int32_t StopLiveStream(int32_t cell, int32_t kind);
  int32_t ChangeLiveStream(int32_t camera);
  int32_t StartLiveAudioSendStream();
  int32_t StopLiveAudioSendStream();
  int32_t ChangeTouchCamCtrl(int32_t camera, int32_t cell, int32_t viewKind);
  int32_t SetVolume(int32_t volume);
  int32_t SetMute(int32_t mute);
  // Page change of the main dialog: the error, and the channel of the new
  // page's first view.
  int32_t ChangePage(int32_t kind, int32_t page, int32_t mode, int32_t layout, int32_t& firstChannel);

  // The view control's error event: (cell, kind of error, code).
  void OnEvTuvoViewErrorVwQelviewctrl(int32_t cell, int32_t kind, int32_t code);

 protected:
  void OnTimer(int id) override;
  desk::Color BackgroundColor() const override;

 private:
  void BindSinks();
  // The cells of the view mode and layout the information manager holds
  // now (`mode` and `layout` get them).
  ViewCellLayout CurrentCells(int32_t& mode, int32_t& layout);
  int32_t AudioMode();
  bool ChoosePage(int32_t direction, int32_t& page, const char* op);
  void OnEvMouseDownTuvoViewQelviewctrl(int32_t x, int32_t y, int32_t cell);
  void OnEvStateQelviewctrl(int32_t kind, int32_t value);

  CMaralDlg* mainDlg_ = nullptr;
  CAppLogMaral* log_;
  CMInfoMngWnd* info_ = nullptr;
  COQelViewOCX* ctrl_ = nullptr;
  std::array<int32_t, kViewCells + 1> cellCamera_{};  // camera shown in each cell (0: none)
  int32_t layout_ = 0;
  int32_t mode_ = 0;
  int32_t audioMode_ = -1;  // read on first use
  bool frameRateShown_ = false;
};

}  // namespace tuvo::viewer
