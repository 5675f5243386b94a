/*
 * Runs one numbered cell of a multi-picture view: a window hosting a JPEG view and, when audio is
 * asked for, an audio sender and three players, driven by method name through one call helper.
 * Init comes first; then a target is set, its stream started and stopped, and the target ended.
 * Flags for what is aimed and what runs decide which children a start or stop touches, and a
 * refusal comes back as a kQv code for that kind of child. View errors and mouse events travel the
 * other way, to the owner.
 */
#include "controls/qelview/view_cell.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "controls/g711/tuvo_g711_ctrl.h"
#include "controls/g711in/tuvo_g711_in_ctrl.h"
#include "controls/jpeg/jpeg_plugin_api.h"
#include "controls/jpeg/tuvo_jpeg_ctrl.h"

namespace tuvo::controls {
namespace {

using desk::Args;

// The buffer a snapshot is asked into at least; larger pictures get what
// they need, so a big picture no longer fails for want of room.
constexpr int32_t kMinSnapshotBuffer = 2000000;
// Targets a cell gives its children: no login, no session expiry.
const std::string kNoLogin;
constexpr int32_t kNoSessionTime = -1;

}  // namespace

CQelViewCell::~CQelViewCell() { DestroyChildControls(); }

void CQelViewCell::OnDestroy() { DestroyChildControls(); }

// Returns -1 when the method could not be invoked, the child's own number when it gives one, and 0
// for a result of another type. A getter's value is therefore also the return: GetStreamWidth on a
// picture 1280 wide returns 1280, so callers that pass result must read that instead of testing
// for nonzero.
int32_t CQelViewCell::Call(desk::HostedControl& control, std::string_view method, std::vector<desk::DispArg> args,
                           desk::DispValue* result) {
  desk::DispValue status;
  if (control.InvokeByName(method, args, result ? result : &status) != desk::DispStatus::kOk) return -1;
  const desk::DispValue& value = result ? *result : status;
  if (const auto* code = std::get_if<int32_t>(&value)) return *code;
  return 0;
}

int32_t CQelViewCell::CallView(std::string_view method, std::vector<desk::DispArg> args, desk::DispValue* result) {
  return Call(view_, method, std::move(args), result);
}

// A failure partway returns with the children made so far still in place and owner_, cell_ and
// set_ not yet assigned. The view starts hidden and without a size until Place is called.
int32_t CQelViewCell::Init(ViewCellOwner* owner, int32_t cell, int32_t set, int32_t audioMode) {
  if (cell < 1 || cell > 24) return kQvBadArgument;
  if (owner == nullptr || !Exists()) return kQvNoCell;
  // The id bases lie 30 apart and cells end at 24, so the ranges of views, audio inputs and
  // players never meet.
  if (!view_.Create(kTuvoJpegClassId, this, desk::Rect{}, kViewIdBase + cell, false)) return kQvNotCreated;
  inputVolume_ = outputVolume_ = 10;
  outputMuted_ = false;
  audioInStarted_ = videoStarted_ = camCtrlStarted_ = false;
  std::fill(std::begin(playerStarted_), std::end(playerStarted_), false);
  if (audioMode > 0) {
    if (!audioIn_.Create(kTuvoG711InClassId, this, desk::Rect{}, kAudioInIdBase + cell, false)) return kQvNotCreated;
    for (auto& player : players_) {
      if (!player.Create(kTuvoG711ClassId, this, desk::Rect{}, kPlayerIdBase + cell, false)) return kQvNotCreated;
    }
  }
  owner_ = owner;
  cell_ = cell;
  set_ = set;
  CatchViewEvents();
  return kQvOk;
}

void CQelViewCell::CatchViewEvents() {
  const int id = kViewIdBase + cell_;
  Sinks().template OnTyped<int32_t, int32_t>(id, kEvJpegError, [this](int32_t, int32_t code) {
    if (owner_) owner_->CellState(cell_, 1, code);
  });
  for (const bool down : {true, false}) {
    Sinks().template OnTyped<int32_t, int32_t, int32_t, int32_t, int32_t>(
        id, down ? kEvMouseDown : kEvMouseUp,
        [this, down](int32_t px, int32_t py, int32_t psx, int32_t psy, int32_t button) {
          // The point moved by the origin of the cell's client area.
          const desk::Rect client = ClientRect();
          if (owner_) owner_->CellMouse(down, px + client.left, py + client.top, cell_, px, py, psx, psy, button);
        });
  }
}

// Results are ignored so that one failing child does not keep the rest from being released. The
// view's handlers capture this cell, so they are removed before the view is destroyed, and running
// audio is stopped while its controls still exist.
void CQelViewCell::DestroyChildControls() {
  if (view_.Get() != nullptr) {
    Call(view_, "Exit", {});
    Sinks().Remove(kViewIdBase + cell_);
    view_.Destroy();
  }
  if (audioInStarted_) {
    audioInStarted_ = false;
    Call(audioIn_, "StopStream", {});
  }
  for (int i = 0; i < kPlayers; ++i) {
    if (playerStarted_[i]) {
      playerStarted_[i] = false;
      Call(players_[i], "StopStream", {});
    }
  }
  audioIn_.Destroy();
  for (auto& player : players_) player.Destroy();
}

// Rectangles hold edges, not sizes: x 10, y 20, width 200 and height 150 become 10, 20, 210, 170.
// The client area is read after the move so that the view gets the new size.
int32_t CQelViewCell::Place(bool show, int x, int y, int width, int height) {
  Move(desk::Rect{x, y, x + width, y + height});
  if (show) BringToTop();
  Show(show);
  shown_ = show;
  if (desk::Control* view = view_.Get()) {
    const desk::Rect client = ClientRect();
    view->Move(desk::Rect{0, 0, client.right - client.left, client.bottom - client.top});
    view->Show(show);
  }
  return kQvOk;
}

// --- video -----------------------------------------------------------------------------

int32_t CQelViewCell::SetVideoTarget(const std::string& address, int32_t port, const std::string& node) {
  if (Call(view_, "SetStreamTargetAddress", Args(address, port, node, kNoLogin, kNoLogin, kNoSessionTime)) != 0) {
    return kQvViewFailed;
  }
  videoTargetSet_ = true;
  return kQvOk;
}

int32_t CQelViewCell::SetVideoTarget(const std::string& node) {
  if (Call(view_, "SetStreamTargetPath", Args(node, kNoLogin, kNoLogin, kNoSessionTime)) != 0) return kQvViewFailed;
  videoTargetSet_ = true;
  return kQvOk;
}

// The picture is cleared even when the view refuses to let go of its target; the flag then stays
// set, so a later call tries again.
int32_t CQelViewCell::EndVideoTarget() {
  int32_t result = kQvOk;
  if (videoTargetSet_) {
    if (Call(view_, "ExitStreamTarget", {}) != 0) {
      result = kQvViewFailed;
    } else {
      videoTargetSet_ = false;
    }
  }
  Call(view_, "Clear", {});
  return result;
}

int32_t CQelViewCell::StartPictureStream(int32_t frameRate, int32_t session) {
  if (Call(view_, "StartStream", Args(frameRate, session)) != 0) return kQvViewFailed;
  if (audioEnabled_) {
    for (int i = 0; i < kPlayers; ++i) {
      // A player already streaming answers a second start with 2, which would count as a failure
      // here, so running players are passed over.
      if (!playerTargetSet_[i] || playerStarted_[i]) continue;
      if (Call(players_[i], "StartStream", Args(session)) != 0) return kQvPlayerFailed;
      playerStarted_[i] = true;
    }
  }
  videoStarted_ = true;
  frameRate_ = frameRate;
  return kQvOk;
}

// If the view will not stop, the players are left running. They are chosen by their started flags
// and not by audioEnabled_, so audio disabled during playback is still stopped.
int32_t CQelViewCell::StopPictureStream() {
  if (videoStarted_ && Call(view_, "StopStream", {}) != 0) return kQvViewFailed;
  for (int i = 0; i < kPlayers; ++i) {
    if (!playerStarted_[i]) continue;
    playerStarted_[i] = false;
    if (Call(players_[i], "StopStream", {}) != 0) return kQvPlayerFailed;
  }
  videoStarted_ = false;
  frameRate_ = 1;
  Call(view_, "Clear", {});
  return kQvOk;
}

// --- camera control --------------------------------------------------------------------

int32_t CQelViewCell::SetCameraControlTarget(const std::string& address, int32_t port, const std::string& node) {
  if (Call(view_, "SetCamCtrlTargetAddress", Args(address, port, node, kNoLogin, kNoLogin, kNoSessionTime)) != 0) {
    return kQvViewFailed;
  }
  camCtrlTargetSet_ = true;
  return kQvOk;
}

int32_t CQelViewCell::SetCameraControlTarget(const std::string& node) {
  if (Call(view_, "SetCamCtrlTargetPath", Args(node, kNoLogin, kNoLogin, kNoSessionTime)) != 0) return kQvViewFailed;
  camCtrlTargetSet_ = true;
  return kQvOk;
}

int32_t CQelViewCell::EndCameraControlTarget() {
  if (!camCtrlTargetSet_) return kQvOk;
  if (Call(view_, "ExitCamCtrlTarget", {}) != 0) return kQvViewFailed;
  camCtrlTargetSet_ = false;
  return kQvOk;
}

int32_t CQelViewCell::StartCameraControl(int32_t modelId) {
  if (Call(view_, "StartCamCtrl", Args(modelId)) != 0) return kQvViewFailed;
  camCtrlStarted_ = true;
  return kQvOk;
}

// Without a started control this succeeds at once. The flag falls only after the view agrees, so a
// refused stop can be asked again.
int32_t CQelViewCell::StopCameraControl() {
  if (!camCtrlStarted_) return kQvOk;
  if (Call(view_, "StopCamCtrl", {}) != 0) return kQvViewFailed;
  camCtrlStarted_ = false;
  return kQvOk;
}

// --- audio -----------------------------------------------------------------------------

int32_t CQelViewCell::SetAudioChildTarget(int32_t kind, bool addressForm, const std::string& address,
                                          int32_t port, const std::string& node) {
  if (!audioEnabled_) return kQvOk;
  desk::HostedControl* child = nullptr;
  bool* targetSet = nullptr;
  int32_t failure = kQvPlayerFailed;
  // The kind picks the child, its flag and its failure code. Live sound and the first recorded
  // kind share player 0, so aiming one replaces the other.
  switch (kind) {
    case kAudioLive:
    case kAudioRecorded1: child = &players_[0], targetSet = &playerTargetSet_[0]; break;
    case kAudioRecorded2: child = &players_[1], targetSet = &playerTargetSet_[1]; break;
    case kAudioRecorded3: child = &players_[2], targetSet = &playerTargetSet_[2]; break;
    case kAudioIn: child = &audioIn_, targetSet = &audioInTargetSet_, failure = kQvAudioInFailed; break;
    default: return kQvOk;
  }
  // A cell made without audio controls has nothing to aim.
  if (child->Get() == nullptr) return kQvOk;
  *targetSet = false;
  // The flag was lowered just above, so an empty address, or an empty node in the path form, drops
  // the target: kind 7 with an empty node keeps player 1 out of the next picture start. A refused
  // call below leaves it dropped too.
  if (addressForm ? address.empty() : node.empty()) return kQvOk;
  const int32_t status =
      addressForm ? Call(*child, "SetStreamTargetAddress", Args(address, port, node, kNoLogin, kNoLogin, kNoSessionTime))
                  : Call(*child, "SetStreamTargetPath", Args(node, kNoLogin, kNoLogin, kNoSessionTime));
  if (status != 0) return failure;
  *targetSet = true;
  return kQvOk;
}

int32_t CQelViewCell::SetAudioTarget(int32_t kind, const std::string& address, int32_t port,
                                     const std::string& node) {
  return SetAudioChildTarget(kind, true, address, port, node);
}

int32_t CQelViewCell::SetAudioTarget(int32_t kind, const std::string& node) {
  return SetAudioChildTarget(kind, false, {}, 0, node);
}

int32_t CQelViewCell::StartAudioSend() {
  if (!audioEnabled_ || audioIn_.Get() == nullptr || !audioInTargetSet_ || audioInStarted_) return kQvOk;
  if (Call(audioIn_, "StartStream", {}) != 0) return kQvAudioInFailed;
  audioInStarted_ = true;
  return kQvOk;
}

int32_t CQelViewCell::StopAudioSend() {
  if (audioIn_.Get() == nullptr || !audioInStarted_) return kQvOk;
  // Lowered before the call, so a stop that fails is not asked again, not even at teardown.
  audioInStarted_ = false;
  if (Call(audioIn_, "StopStream", {}) != 0) return kQvAudioInFailed;
  return kQvOk;
}

int32_t CQelViewCell::SetOutputVolume(int32_t volume) {
  if (!outputMuted_) {
    for (auto& player : players_) {
      if (player.Get() != nullptr) Call(player, "SetVolume", Args(volume));
    }
  }
  outputVolume_ = volume;
  return kQvOk;
}

// Mute sends 0 but keeps outputVolume_: mute, volume 7, unmute ends with the players at 7.
int32_t CQelViewCell::SetOutputMute(bool mute) {
  for (auto& player : players_) {
    if (player.Get() != nullptr) Call(player, "SetVolume", Args(mute ? 0 : outputVolume_));
  }
  outputMuted_ = mute;
  return kQvOk;
}

int32_t CQelViewCell::SetPlayerBufferSize(int32_t size) {
  for (auto& player : players_) {
    if (player.Get() != nullptr) Call(player, "SetBufferSize", Args(size));
  }
  return kQvOk;
}

// --- snapshot --------------------------------------------------------------------------

int32_t CQelViewCell::SaveBitmap(const std::string& fileName, bool zoom) {
  desk::DispValue width, height;
  CallView("GetStreamWidth", {}, &width);
  CallView("GetStreamHeight", {}, &height);
  const int64_t w = std::max<int32_t>(0, std::get_if<int32_t>(&width) ? std::get<int32_t>(width) : 0);
  const int64_t h = std::max<int32_t>(0, std::get_if<int32_t>(&height) ? std::get<int32_t>(height) : 0);
  // Counted in 64 bits, then limited to what the int32 argument holds. A 1280 by 720 picture needs
  // 40 + 3840 * 720 = 2764840 bytes and gets just that; 640 by 480 needs 921640 and gets the
  // minimum of 2000000.
  const int64_t needed = static_cast<int64_t>(sizeof(BitmapInfoHeader)) + DibRowBytes(w) * h;
  const int32_t bufferSize = static_cast<int32_t>(std::clamp<int64_t>(needed, kMinSnapshotBuffer, INT32_MAX));
  std::vector<desk::DispArg> args{{bufferSize}, desk::Out(int32_t{0}), desk::Out(std::string()),
                                  {int32_t{zoom ? 1 : 0}}, desk::Out(std::string())};
  desk::DispValue status;
  if (view_.InvokeByName("SnapShot", args, &status) != desk::DispStatus::kOk) return kQvViewFailed;
  if (!std::holds_alternative<int32_t>(status) || std::get<int32_t>(status) != 0) return kQvViewFailed;
  const int32_t actual = std::get<int32_t>(args[1].value);
  const std::string& dib = std::get<std::string>(args[2].value);
  if (actual < 0 || static_cast<size_t>(actual) > dib.size()) return kQvViewFailed;

  std::error_code ec;
  const std::filesystem::path path(fileName);
  // A bare file name has no folder to create. The file is opened only after a good snapshot, so a
  // failed one leaves an existing file as it was.
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return kQvFileError;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return kQvFileError;
  uint8_t header[14] = {'B', 'M'};
  const uint32_t fileSize = static_cast<uint32_t>(actual) + 14;
  const uint32_t offset = 54;
  // Both numbers go lowest byte first on any machine: 2764854 becomes 36 30 2A 00 in hex. Bytes 6
  // to 9 stay 0.
  for (int i = 0; i < 4; ++i) {
    header[2 + i] = static_cast<uint8_t>(fileSize >> (8 * i));
    header[10 + i] = static_cast<uint8_t>(offset >> (8 * i));
  }
  out.write(reinterpret_cast<const char*>(header), sizeof(header));
  out.write(dib.data(), actual);
  // Closed before the check so that a failed flush also shows as kQvFileError.
  out.close();
  return out ? kQvOk : kQvFileError;
}

// Reaches the renderer directly, not by method name; without a view nothing happens, and
// ShownPictures gives 0.
void CQelViewCell::BlankPicture(int64_t shownBefore) {
  if (auto* jpeg = view_.As<CTuvoJpegCtrl>()) jpeg->Renderer().ShowBlank(shownBefore);
}

int64_t CQelViewCell::ShownPictures() {
  auto* jpeg = view_.As<CTuvoJpegCtrl>();
  return jpeg != nullptr ? jpeg->Renderer().ShownPictures() : 0;
}

}  // namespace tuvo::controls
