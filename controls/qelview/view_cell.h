#pragma once
// One cell of the multi-view control: a child window hosting the JPEG view
// and, with audio, the microphone sender and three players. The cell keeps
// which targets and streams of its children are set and running, turns the
// owner's requests into the children's dispatch calls and passes the view's
// error and mouse events on to the owner. User-interface thread only.
#include <cstdint>
#include <string>

#include "platform/desktop/control.h"
#include "platform/desktop/event_sinks.h"
#include "platform/desktop/window.h"

namespace tuvo::controls {

// Statuses of the multi-view control's operations.
enum QelViewStatus : int32_t {
  kQvOk = 0,
  kQvNotCreated = -9002,
  kQvNoCell = -9003,
  kQvBadArgument = -9004,
  kQvNoAudioControl = -9001,
  kQvPlayTarget = -9101,   // the playback session's target could not be set
  kQvPlayExit = -9102,     // ... could not be ended
  kQvPlayCommand = -9203,  // a playback command failed or the session did not start
  kQvPlayReport = -9251,   // a playback report could not be handled (EvError only)
  kQvFileError = -9301,
  kQvViewFailed = -9501,
  kQvPlayerFailed = -9601,
  kQvAudioInFailed = -9701,
};

// Where a cell's events go.
class ViewCellOwner {
 public:
  virtual ~ViewCellOwner() = default;
  virtual void CellState(int32_t cell, int32_t type, int32_t code) = 0;
  virtual void CellMouse(bool down, int32_t x, int32_t y, int32_t cell, int32_t px, int32_t py, int32_t psx,
                         int32_t psy, int32_t button) = 0;
};

// Audio stream kinds the cell's children take.
enum CellAudioKind : int32_t { kAudioLive = 2, kAudioIn = 3, kAudioRecorded1 = 6, kAudioRecorded2 = 7, kAudioRecorded3 = 11 };

class CQelViewCell : public desk::Window {
 public:
  static constexpr int kViewIdBase = 440;
  static constexpr int kAudioInIdBase = 470;
  static constexpr int kPlayerIdBase = 500;
  static constexpr int kPlayers = 3;

  CQelViewCell() = default;
  ~CQelViewCell() override;

  // The window is created first; then Init makes the children.
  int32_t Init(ViewCellOwner* owner, int32_t cell, int32_t set, int32_t audioMode);
  void DestroyChildControls();

  int32_t Place(bool show, int x, int y, int width, int height);
  bool ShowMark() const { return showMark_; }
  void SetShowMark(bool mark) { showMark_ = mark; }
  bool Shown() const { return shown_; }
  bool SelectionFrame() const { return selectionFrame_; }
  void SetSelectionFrame(bool on) { selectionFrame_ = on; }

  int32_t SetVideoTarget(const std::string& address, int32_t port, const std::string& node);
  int32_t SetVideoTarget(const std::string& node);
  int32_t EndVideoTarget();
  int32_t StartPictureStream(int32_t frameRate, int32_t session);
  int32_t StopPictureStream();

  int32_t SetCameraControlTarget(const std::string& address, int32_t port, const std::string& node);
  int32_t SetCameraControlTarget(const std::string& node);
  int32_t EndCameraControlTarget();
  int32_t StartCameraControl(int32_t modelId);
  int32_t StopCameraControl();

  int32_t SetAudioTarget(int32_t kind, const std::string& address, int32_t port, const std::string& node);
  int32_t SetAudioTarget(int32_t kind, const std::string& node);
  int32_t StartAudioSend();
  int32_t StopAudioSend();
  void SetAudioEnabled(bool enabled) { audioEnabled_ = enabled; }
  int32_t SetOutputVolume(int32_t volume);
  int32_t SetOutputMute(bool mute);
  int32_t SetPlayerBufferSize(int32_t size);
  int32_t InputVolume() const { return inputVolume_; }
  int32_t OutputVolume() const { return outputVolume_; }

  int32_t SaveBitmap(const std::string& fileName, bool zoom);

  // A dispatch call on the JPEG view; its status, or -1 when the call
  // itself failed. Used by the owner's settings of the views.
  int32_t CallView(std::string_view method, std::vector<desk::DispArg> args, desk::DispValue* result = nullptr);
  desk::HostedControl& View() { return view_; }
  desk::HostedControl& Player(int index) { return players_[index]; }
  desk::HostedControl& AudioIn() { return audioIn_; }

  int32_t CellNumber() const { return cell_; }
  int32_t SetNumber() const { return set_; }
  bool VideoTargetSet() const { return videoTargetSet_; }
  // The view's picture gives way to a blank one until the next (a seek),
  // unless a picture came after ShownPictures gave `shownBefore`.
  void BlankPicture(int64_t shownBefore = -1);
  int64_t ShownPictures();
  bool VideoStarted() const { return videoStarted_; }
  int32_t FrameRate() const { return frameRate_; }
  bool PlayerStarted(int index) const { return playerStarted_[index]; }
  bool PlayerTargetSet(int index) const { return playerTargetSet_[index]; }
  bool AudioInStarted() const { return audioInStarted_; }

 protected:
  void OnDestroy() override;

 private:
  static int32_t Call(desk::HostedControl& control, std::string_view method, std::vector<desk::DispArg> args,
                      desk::DispValue* result = nullptr);
  int32_t SetAudioChildTarget(int32_t kind, bool addressForm, const std::string& address, int32_t port,
                              const std::string& node);
  void CatchViewEvents();

  ViewCellOwner* owner_ = nullptr;
  desk::HostedControl view_;
  desk::HostedControl audioIn_;
  desk::HostedControl players_[kPlayers];
  int32_t cell_ = 1;
  int32_t set_ = 1;
  bool videoTargetSet_ = false, camCtrlTargetSet_ = false, audioEnabled_ = false, audioInTargetSet_ = false;
  bool playerTargetSet_[kPlayers] = {};
  bool videoStarted_ = false, camCtrlStarted_ = false, shown_ = false, selectionFrame_ = false, showMark_ = false;
  int32_t frameRate_ = 1;
  int32_t inputVolume_ = 10, outputVolume_ = 10;
  bool outputMuted_ = false;
  bool audioInStarted_ = false;
  bool playerStarted_[kPlayers] = {};
};

}  // namespace tuvo::controls
