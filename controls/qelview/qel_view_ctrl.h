#pragma once
// The multi-view control: up to 24 view cells in two sets, one shown and one
// hidden, so that a new page of cameras can be started out of sight and then
// swapped in (preparation mode). It keeps the cells' session parameters,
// places and draws the cells and relays their events.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/common/qel_control.h"
#include "controls/qelview/qel_view_play_client.h"
#include "controls/qelview/view_cell.h"

namespace tuvo::controls {

constexpr const char* kQelViewProgId = "QELVIEW.QelViewCtrl.1";
constexpr const char* kQelViewClassId = "{1C17DF46-CDA2-427A-A305-C3D4E015E014}";

enum QelViewEvent : int32_t {
  kEvMouseDownTuvoView = 1,
  kEvMouseMoveTuvoView = 2,
  kEvMouseUpTuvoView = 3,
  kEvQelViewError = 4,
  kEvQelViewState = 5,
};

// The sessions of one cell number: one service address for all kinds
// (every session start stores its own, the last one stored applies to the
// playback that opens later), and a port and node per kind 0..11.
struct QelViewSessionParam {
  static constexpr int kKinds = 12;
  std::string address;
  std::array<int32_t, kKinds> port{};
  std::array<std::string, kKinds> node;
};

class CQelViewCtrl : public QelControl<CQelViewCtrl>, public ViewCellOwner {
 public:
  static constexpr int kMaxCells = 24;
  static constexpr int kFirstSetIdBase = 410;
  static constexpr int kSecondSetIdBase = 510;
  static constexpr int64_t kCameraControlEndWaitMs = 300;

  CQelViewCtrl();
  ~CQelViewCtrl() override;

  int32_t InitializeOCX(int32_t cells);
  int32_t CloseOCX();
  int32_t SetAudioMode(int32_t mode);

  int32_t ComGetTuvoViewNum() { return count_; }
  int32_t ComGetStateTuvoView(int32_t n);
  int32_t ComMoveTuvoView(int32_t n, int32_t forward, int32_t show, int32_t x, int32_t y, int32_t width,
                          int32_t height);
  int32_t ComSetViewBackColor(int32_t r, int32_t g, int32_t b);
  int32_t ComSetViewFrame(int32_t on);
  int32_t ComClearSessionParam(int32_t n, int32_t kind);
  int32_t ComExitTuvoView(int32_t n);

  int32_t LivStartSessionLive(int32_t n, int32_t kind, const std::string& address, int32_t port,
                              const std::string& node);
  int32_t LivStartLiveStream(int32_t n, int32_t frameRate);
  int32_t LivStopLiveStream(int32_t n);
  int32_t LivExitSessionLive(int32_t n);
  int32_t LivStartLiveAudioSendStream(int32_t n);
  int32_t LivStopLiveAudioSendStream(int32_t n);

  // Targets of recorded video (kind 5) and audio (6, 7, 11) on the shown cell.
  int32_t PlyStartSessionPlay(int32_t n, int32_t kind, const std::string& address, int32_t port,
                              const std::string& node);
  int32_t PlyExitSessionPlay(int32_t n);
  // Synchronised playback of the selected cells (the playback client).
  int32_t PlySetSelectTuvoView(int32_t n);
  int32_t PlyCrearSelectTuvoView(int32_t n);
  int32_t PlyGetPlayState();
  int32_t PlyGetPlayDirection();
  int32_t PlyGetPlaySpeed();
  std::string PlyGetPlayTime();
  int32_t PlyOpenPlayStream(int32_t frameRate, const std::string& startTime, int32_t ctrlTimeOut);
  int32_t PlyClosePlayStream(int32_t ctrlTimeOut);
  int32_t PlyPlay(int32_t direction, int32_t speed, int32_t ctrlTimeOut);
  int32_t PlySeek(const std::string& startTime, int32_t ctrlTimeOut);
  int32_t PlySkip(int32_t direction, int32_t interval, int32_t ctrlTimeOut);
  int32_t PlyStep(int32_t direction, int32_t period, int32_t ctrlTimeOut);
  int32_t PlyPause(int32_t ctrlTimeOut);
  QelViewPlayClient& PlayClient() { return play_; }

  int32_t CamStartSessionCamCtrl(int32_t n, const std::string& address, int32_t port, const std::string& node);
  int32_t CamStartCamCtrl(int32_t n, int32_t modelId);
  int32_t CamStopCamCtrl(int32_t n);
  int32_t CamExitSessionCamCtrl(int32_t n);

  // Settings of the cells' views, on the cell n (0: all) of both sets.
  int32_t JpgSetTextPos(int32_t n, int32_t textId, int32_t x, int32_t y, int32_t width, int32_t height);
  int32_t JpgSetTextFont(int32_t n, int32_t textId, const std::string& fontName, int32_t fontSize, int32_t fontStyle);
  int32_t JpgSetTextString(int32_t n, const std::string& text);
  int32_t JpgSetTextStringDisconnect(int32_t n, const std::string& text);
  int32_t JpgSetTextStringInit(int32_t n, const std::string& text);
  int32_t JpgSetTextColor(int32_t n, int32_t textId, int32_t transparent, int32_t r, int32_t g, int32_t b);
  int32_t JpgSetTextBackColor(int32_t n, int32_t textId, int32_t transparent, int32_t r, int32_t g, int32_t b);
  int32_t JpgSetBackColor(int32_t n, int32_t stateId, int32_t transparent, int32_t r, int32_t g, int32_t b);
  int32_t JpgSetFrameColor(int32_t n, int32_t transparent, int32_t r, int32_t g, int32_t b);
  int32_t JpgSetFrameWidth(int32_t n, int32_t width);
  int32_t JpgShowText(int32_t n, int32_t textId, int32_t show);
  int32_t JpgShowRec(int32_t n, int32_t show);
  int32_t JpgShowFramerate(int32_t n, int32_t show);
  int32_t JpgSetTextEdge(int32_t n, int32_t textId, int32_t edgeType, int32_t edgeSize);
  int32_t JpgChangeView(int32_t n, int32_t view);
  int32_t JpgSetDateTimeFormat(int32_t n, int32_t format, int32_t showMsec);
  int32_t JpgSetViewPort(int32_t n, int32_t reset, int32_t x, int32_t y, int32_t width, int32_t height);
  int32_t JpgClearTuvoJpeg(int32_t n);
  int32_t JpgShowFrame(int32_t n, int32_t show);
  // Queries and snapshots of the shown cell.
  int32_t JpgGetStreamWidth(int32_t n);
  int32_t JpgGetStreamHeight(int32_t n);
  std::string JpgGetDateTime(int32_t n);
  int32_t JpgSaveJpeg(int32_t n, const std::string& fileName);
  int32_t JpgSaveBitmap(int32_t n, const std::string& fileName, int32_t zoom);
  // Audio settings of the shown cells.
  int32_t SetAudioEnable(int32_t n, bool enable);
  int32_t SetMuteG711(int32_t n, int32_t inOut, bool mute);
  int32_t SetVolumeG711(int32_t n, int32_t inOut, int32_t volume);
  int32_t SetG711Buffer(int32_t n, int32_t inOut, int32_t size);
  int32_t GetVolumeG711(int32_t n, int32_t inOut);
  // Kept for containers that call them; they change nothing.
  int32_t G71SetMute(int32_t n, int32_t) { return InRange(n, true) ? kQvOk : kQvBadArgument; }
  int32_t G71GetVolume(int32_t n) { return InRange(n, false) ? kQvOk : kQvBadArgument; }

  int32_t LivZPriSetModeStart();
  int32_t LivZPriSetModeStop();
  int32_t LivZPriSetModeChangeView();
  bool PreparationMode() const { return preparing_; }

  // The cell n of the shown (or the hidden) set; null when there is none.
  CQelViewCell* ShownCell(int32_t n) const { return CellOf(shown_, n); }
  CQelViewCell* HiddenCell(int32_t n) const { return CellOf(1 - shown_, n); }
  const QelViewSessionParam& SessionParam(int32_t n) const { return params_.at(n); }
  // The rate the container asked for the cell, whatever it runs at now.
  int32_t RequestedRate(const CQelViewCell& cell) const { return requestedRate_[cell.SetNumber() - 1][cell.CellNumber()]; }

  void AboutBox();
  static const desk::DispatchTable<CQelViewCtrl>& Dispatch();

  // ViewCellOwner
  void CellState(int32_t cell, int32_t type, int32_t code) override;
  void CellMouse(bool down, int32_t x, int32_t y, int32_t cell, int32_t px, int32_t py, int32_t psx, int32_t psy,
                 int32_t button) override;
  // EvError(0, 0, code) of the playback client; any thread.
  void PlayError(int32_t code);

 protected:
  void OnDestroy() override { CloseOCX(); }
  void OnPaint(desk::Painter& painter) override;

 private:
  using CellSet = std::vector<std::unique_ptr<CQelViewCell>>;

  CQelViewCell* CellOf(int set, int32_t n) const;
  // The set that follows the preparation mode: hidden while it is on.
  int PreparedSet() const { return preparing_ ? 1 - shown_ : shown_; }
  bool InRange(int32_t n, bool allowAll) const { return n >= (allowAll ? 0 : 1) && n <= count_; }
  // Runs `op` on cell n (0: every cell in rising order) of `set`, stopping
  // at the first failure; a missing cell gives -9003.
  template <class Op>
  int32_t ForCells(int set, int32_t n, Op op) {
    const int32_t first = n == 0 ? 1 : n;
    const int32_t last = n == 0 ? count_ : n;
    for (int32_t i = first; i <= last; ++i) {
      CQelViewCell* cell = CellOf(set, i);
      if (cell == nullptr) return kQvNoCell;
      if (const int32_t status = op(*cell); status != 0) return status;
    }
    return kQvOk;
  }
  int32_t StartCell(CQelViewCell& cell, int32_t frameRate);
  // A view setting on cell n (0: all) of the first set, then the second.
  int32_t ForViews(int32_t n, const std::function<int32_t(CQelViewCell&)>& call);
  // A query's cell of the shown set: -9004 out of range, -9003 missing.
  int32_t QueryCell(int32_t n, bool allowAll, CQelViewCell*& cell);
  int32_t RestartShown(int32_t n, int32_t frameRate);

  std::array<CellSet, 2> sets_;
  int shown_ = 0;  // index into sets_
  int32_t count_ = 0;
  int32_t audioMode_ = -1;
  bool preparing_ = false;
  bool drawFrames_ = false;
  desk::Color background_{0, 0, 0, 255};
  std::vector<QelViewSessionParam> params_;
  std::array<std::array<int32_t, kMaxCells + 1>, 2> requestedRate_{};
  QelViewPlayClient play_{*this};  // last: its session delivers to this control
};

// Adds the control to the registry of controls (false when it is there).
bool RegisterQelViewControl();

}  // namespace tuvo::controls
