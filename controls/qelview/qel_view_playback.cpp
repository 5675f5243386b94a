// The playback methods of the multi-view control: their arguments checked
// and brought into range, then the playback client.
#include <array>

#include "controls/qelview/play_time_text.h"
#include "controls/qelview/qel_view_ctrl.h"

namespace tuvo::controls {
namespace {

// The longest wait for a command's answer: 0..3000 ms, 500 otherwise.
int32_t CtrlTimeOut(int32_t ms) { return ms < 0 || ms > 3000 ? 500 : ms; }
int32_t Direction(int32_t direction) { return direction == -1 ? -1 : 1; }

}  // namespace

int32_t CQelViewCtrl::PlySetSelectTuvoView(int32_t n) {
  if (!InRange(n, true)) return kQvBadArgument;
  return play_.Select(n, true);
}

int32_t CQelViewCtrl::PlyCrearSelectTuvoView(int32_t n) {
  if (!InRange(n, true)) return kQvBadArgument;
  return play_.Select(n, false);
}

int32_t CQelViewCtrl::PlyGetPlayState() { return play_.GetState(); }
int32_t CQelViewCtrl::PlyGetPlayDirection() { return play_.Direction(); }
int32_t CQelViewCtrl::PlyGetPlaySpeed() { return play_.Speed(); }
std::string CQelViewCtrl::PlyGetPlayTime() { return play_.GetTime(); }

int32_t CQelViewCtrl::PlyOpenPlayStream(int32_t frameRate, const std::string& startTime, int32_t ctrlTimeOut) {
  if (!IsPlayTimeText(startTime)) return kQvBadArgument;
  return play_.Open(frameRate < -60 || frameRate > 30 ? -60 : frameRate, startTime, CtrlTimeOut(ctrlTimeOut));
}

int32_t CQelViewCtrl::PlyClosePlayStream(int32_t) {
  if (const int32_t status = LivStopLiveStream(0)) return status;
  return play_.Close();
}

int32_t CQelViewCtrl::PlyPlay(int32_t direction, int32_t speed, int32_t ctrlTimeOut) {
  if (speed < -8 || speed > 8 || speed == 0) speed = 1;
  return play_.Play(Direction(direction), speed, CtrlTimeOut(ctrlTimeOut));
}

int32_t CQelViewCtrl::PlySeek(const std::string& startTime, int32_t ctrlTimeOut) {
  if (!IsPlayTimeText(startTime)) return kQvBadArgument;
  // The new position's first picture comes on the cell's own connection and
  // may be shown before the seek's answer is read: a cell that has shown a
  // picture since the seek was asked keeps it.
  std::array<int64_t, kMaxCells + 1> shownBefore{};
  for (int32_t n = 1; n <= kMaxCells; ++n) {
    if (CQelViewCell* cell = ShownCell(n); cell != nullptr) shownBefore[n] = cell->ShownPictures();
  }
  const int32_t status = play_.Seek(startTime, CtrlTimeOut(ctrlTimeOut));
  // The pictures shown are of the time before the seek: until the new
  // position's first picture (or the no-data notice of a gap) they go.
  if (status == 0) {
    for (int32_t n = 1; n <= kMaxCells; ++n) {
      if (CQelViewCell* cell = ShownCell(n); cell != nullptr && cell->VideoTargetSet()) {
        cell->BlankPicture(shownBefore[n]);
      }
    }
  }
  return status;
}

int32_t CQelViewCtrl::PlySkip(int32_t direction, int32_t interval, int32_t ctrlTimeOut) {
  return play_.Skip(Direction(direction), interval < 1 || interval > 3600 ? 1 : interval, CtrlTimeOut(ctrlTimeOut));
}

int32_t CQelViewCtrl::PlyStep(int32_t direction, int32_t, int32_t ctrlTimeOut) {
  // The period is not sent: the sequencer steps one picture.
  return play_.Step(Direction(direction), CtrlTimeOut(ctrlTimeOut));
}

int32_t CQelViewCtrl::PlyPause(int32_t ctrlTimeOut) { return play_.Pause(CtrlTimeOut(ctrlTimeOut)); }

}  // namespace tuvo::controls
