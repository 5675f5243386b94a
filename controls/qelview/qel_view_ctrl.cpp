/*
 * Keeps two equal sets of picture cells, so that a new page can be started out of sight and
 * swapped in while the old one still runs. Container calls arrive through the dispatch table, have
 * their cell number checked, and are passed on to a cell of one set; live starts go to the set
 * PreparedSet() picks, playback sessions and camera control to the shown one. InitializeOCX comes
 * first, because it makes the cells and the per-cell session records. shown_ tells which set is on
 * screen and preparing_ whether a page switch is under way. A switch runs LivZPriSetModeStart,
 * placement and starts, LivZPriSetModeChangeView, then LivZPriSetModeStop. State, mouse and
 * playback error reports leave as events.
 */
#include "controls/qelview/qel_view_ctrl.h"

#include <QMessageBox>
#include <algorithm>
#include <chrono>
#include <thread>

namespace tuvo::controls {
namespace {

const VersionResource kVersion{{
    "",                                 // Comments
    "",                                 // CompanyName
    "QelView ActiveX Control Module",   // FileDescription
    "1, 0, 0, 1",                       // FileVersion
    "QelView",                          // InternalName
    "",                                 // LegalCopyright
    "",                                 // LegalTrademarks
    "QelView.ocx",                      // OriginalFilename
    "QelView",                          // ProductName
    "1, 0, 0, 1",                       // ProductVersion
    "",                                 // PrivateBuild
    "",                                 // SpecialBuild
}};

// An out-of-range colour part becomes 0 and is not clamped to the nearest end: 300 gives 0, not
// 255.
int32_t Component(int32_t v) { return v < 0 || v > 255 ? 0 : v; }

// A live frame rate outside -60..30 asks for the slowest rate.
int32_t LiveRate(int32_t rate) { return rate < -60 || rate > 30 ? -60 : rate; }

// Half a rate for a page prepared out of sight, at least 1 frame a second.
int32_t HalfRate(int32_t rate) { return rate > 1 ? std::max(1, rate / 2) : rate; }

}  // namespace

CQelViewCtrl::CQelViewCtrl() : QelControl("QelView", &kVersion, "QelView Ver") {}

// CloseOCX also ends the control when the container never called it. After an earlier close count_
// is 0, so the camera wait is not spent again.
CQelViewCtrl::~CQelViewCtrl() {
  Destroy();
  CloseOCX();
}

// Cell numbers start at 1 and index the set directly, so slot 0 stays empty. The result is null
// for a number outside the set, for a slot beyond the initialised count, and for any number once
// CloseOCX has cleared the sets; callers must test it.
CQelViewCell* CQelViewCtrl::CellOf(int set, int32_t n) const {
  const CellSet& cells = sets_[set];
  if (n < 1 || n >= static_cast<int32_t>(cells.size())) return nullptr;
  return cells[n].get();
}

// --- lifecycle -------------------------------------------------------------------------

int32_t CQelViewCtrl::SetAudioMode(int32_t mode) {
  // The mode is only stored here. InitializeOCX hands it to each cell's Init, so it has to be set
  // before that call to reach the new cells.
  audioMode_ = mode;
  return kQvOk;
}

// Makes both sets at once, so a page switch later creates no windows. On a failure it returns
// before count_ is raised, and the cells made so far stay owned by sets_ until the next CloseOCX
// destroys them.
int32_t CQelViewCtrl::InitializeOCX(int32_t cells) {
  if (cells < 1 || cells > kMaxCells) return kQvBadArgument;
  // A second initialisation starts again from nothing rather than leaving
  // the earlier cells running unseen.
  CloseOCX();
  // Has to follow CloseOCX, whose last step resets play_ and would undo the preparation.
  play_.Prepare(cells);
  // One slot more than kMaxCells lets the cell number serve as the index. Slots above the asked
  // count stay null, which CellOf passes on to its callers.
  for (auto& set : sets_) {
    set.clear();
    set.resize(kMaxCells + 1);
  }
  // Every cell starts out over the whole client area; ComMoveTuvoView gives it its real place.
  const desk::Rect client = ClientRect();
  for (int32_t i = 1; i <= cells; ++i) {
    for (int set = 0; set < 2; ++set) {
      auto cell = std::make_unique<CQelViewCell>();
      // The window id tells both the set and the cell: the set's base plus the cell number.
      const int id = (set == 0 ? kFirstSetIdBase : kSecondSetIdBase) + i;
      if (!cell->Create(this, client, id, true)) return kQvNotCreated;
      // The reference is taken before the move, since the local pointer is empty afterwards. The
      // cell is stored before Init runs, so one whose Init fails is still destroyed with its set.
      CQelViewCell& made = *cell;
      sets_[set][i] = std::move(cell);
      // The cell is told its set as 1 or 2, not 0 or 1; StartCell subtracts the one again.
      if (const int32_t status = made.Init(this, i, set + 1, audioMode_); status != 0) return status;
    }
  }
  // Raised only after every cell of both sets exists, because the loops up to count_ look up cells
  // in both.
  count_ = cells;
  shown_ = 0;
  preparing_ = false;
  params_.assign(cells + 1, QelViewSessionParam{});
  requestedRate_ = {};
  // Switches OnPaint from the base class drawing to the control's own. CloseOCX leaves it set, so
  // a closed control paints just its background.
  initialised_ = true;
  return kQvOk;
}

// The order of the steps matters: camera control ends first, then streams stop before the sessions
// they run on are ended, and the cells are destroyed last because the earlier steps still work on
// them. Cell number 0 means all cells throughout.
int32_t CQelViewCtrl::CloseOCX() {
  return CloseSteps({[this] { return CamStopCamCtrl(0); }, [this] { return CamExitSessionCamCtrl(0); },
                     [this] {
                       // The camera control's end reaches its service well
                       // before the pictures stop: a console that closes
                       // gives up its camera first, as it always has.
                       // Real time: a peer waits on it, not the clock a test may hold still.
                       if (count_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(kCameraControlEndWaitMs));
                       return 0;
                     },
                     [this] {
                       // Out of preparation mode, so that the stops reach both sets.
                       preparing_ = false;
                       // With preparing_ still set, this call and the later
                       // LivStopLiveAudioSendStream and LivExitSessionLive would return kQvOk
                       // without stopping anything.
                       return LivStopLiveStream(0);
                     },
                     [this] { return LivStopLiveAudioSendStream(0); }, [this] { return PlyClosePlayStream(0); },
                     [this] { return LivExitSessionLive(0); }, [this] { return PlyExitSessionPlay(0); },
                     [this] {
                       play_.Reset();
                       for (auto& set : sets_) {
                         for (auto& cell : set) {
                           // Slot 0 and the slots above the cell count hold no cell, hence the
                           // test. Child controls are destroyed before clear() frees the cells
                           // that hold them.
                           if (cell) cell->DestroyChildControls();
                         }
                         set.clear();
                       }
                       params_.clear();
                       count_ = 0;
                       return 0;
                     }});
}

void CQelViewCtrl::AboutBox() {
  QMessageBox::about(nullptr, "About QelView", QString::fromStdString("QelView Version " + version_));
}

// --- sessions --------------------------------------------------------------------------

int32_t CQelViewCtrl::ComClearSessionParam(int32_t n, int32_t kind) {
  // Cell 0 stands for all cells. Kind 0 resets the whole record with its address; another kind
  // clears just its own port and node and leaves the address, which the kinds of a cell share.
  // Running streams are not touched, only the stored parameters.
  if (!InRange(n, true) || kind < 0 || kind >= QelViewSessionParam::kKinds) return kQvBadArgument;
  const int32_t first = n == 0 ? 1 : n;
  const int32_t last = n == 0 ? count_ : n;
  for (int32_t i = first; i <= last; ++i) {
    QelViewSessionParam& p = params_[i];
    if (kind != 0) {
      p.port[kind] = 0;
      p.node[kind].clear();
    } else {
      p = QelViewSessionParam{};
    }
  }
  return kQvOk;
}

int32_t CQelViewCtrl::LivStartSessionLive(int32_t n, int32_t kind, const std::string& address, int32_t port,
                                          const std::string& node) {
  // Kind 1 is the picture, 2 and 3 are audio, and the kind is also the index into the port and
  // node arrays. An empty address selects the target by node alone, without the port.
  if (!InRange(n, false) || kind < 1 || kind > 3) return kQvBadArgument;
  QelViewSessionParam& p = params_[n];
  p.address = address;
  p.port[kind] = port;
  p.node[kind] = node;
  // In preparation mode this is the hidden cell, so a new page can be given its cameras while the
  // shown page keeps its own.
  CQelViewCell* cell = CellOf(PreparedSet(), n);
  if (cell == nullptr) return kQvNoCell;
  if (kind == 1) return address.empty() ? cell->SetVideoTarget(node) : cell->SetVideoTarget(address, port, node);
  return address.empty() ? cell->SetAudioTarget(kind, node) : cell->SetAudioTarget(kind, address, port, node);
}

int32_t CQelViewCtrl::PlyStartSessionPlay(int32_t n, int32_t kind, const std::string& address, int32_t port,
                                          const std::string& node) {
  // Playback kinds: 5 is the picture, while 6, 7 and 11 are audio. They go to the shown cell even
  // in preparation mode, unlike the live kinds.
  if (!InRange(n, false) || (kind != 5 && kind != 6 && kind != 7 && kind != 11)) return kQvBadArgument;
  QelViewSessionParam& p = params_[n];
  p.address = address;
  p.port[kind] = port;
  p.node[kind] = node;
  CQelViewCell* cell = ShownCell(n);
  if (cell == nullptr) return kQvNoCell;
  if (kind == 5) {
    if (address.empty() && node.empty()) return kQvBadArgument;
    return address.empty() ? cell->SetVideoTarget(node) : cell->SetVideoTarget(address, port, node);
  }
  return address.empty() ? cell->SetAudioTarget(kind, node) : cell->SetAudioTarget(kind, address, port, node);
}

int32_t CQelViewCtrl::PlyExitSessionPlay(int32_t n) {
  if (!InRange(n, true)) return kQvBadArgument;
  // The shown set goes first. Unlike LivExitSessionLive this does not hold back in preparation
  // mode, so it ends the picture targets of both pages there too.
  for (int set : {shown_, 1 - shown_}) {
    if (const int32_t status = ForCells(set, n, [](CQelViewCell& c) { return c.EndVideoTarget(); })) return status;
  }
  return kQvOk;
}

int32_t CQelViewCtrl::CamStartSessionCamCtrl(int32_t n, const std::string& address, int32_t port,
                                             const std::string& node) {
  if (!InRange(n, false)) return kQvBadArgument;
  // Camera control uses index 4 of the arrays it shares with the live kinds 1 to 3 and the
  // playback kinds from 5 on, so the number must not be reused.
  constexpr int kCamCtrl = 4;
  QelViewSessionParam& p = params_[n];
  p.address = address;
  p.port[kCamCtrl] = port;
  p.node[kCamCtrl] = node;
  CQelViewCell* cell = ShownCell(n);
  if (cell == nullptr) return kQvNoCell;
  return address.empty() ? cell->SetCameraControlTarget(node) : cell->SetCameraControlTarget(address, port, node);
}

int32_t CQelViewCtrl::ComGetStateTuvoView(int32_t n) {
  if (!InRange(n, false)) return kQvBadArgument;
  CQelViewCell* cell = ShownCell(n);
  if (cell == nullptr) return kQvNoCell;
  // The answer is 1 as soon as a picture target is set, whether or not its stream has been
  // started.
  return cell->VideoTargetSet() ? 1 : 0;
}

// --- live streams ----------------------------------------------------------------------

int32_t CQelViewCtrl::StartCell(CQelViewCell& cell, int32_t frameRate) {
  // Keeps the full asked rate, although the stream may start at half of it. Asked for 30 in
  // preparation mode, the cell starts at 15 while the table holds 30, which LivZPriSetModeStop
  // reads back. The cell's set number is 1 or 2, so one is subtracted for the index.
  requestedRate_[cell.SetNumber() - 1][cell.CellNumber()] = frameRate;
  return cell.StartPictureStream(preparing_ ? HalfRate(frameRate) : frameRate, -1);
}

int32_t CQelViewCtrl::LivStartLiveStream(int32_t n, int32_t frameRate) {
  if (!InRange(n, false)) return kQvBadArgument;
  CQelViewCell* cell = CellOf(PreparedSet(), n);
  if (cell == nullptr) return kQvNoCell;
  // The rate is limited before it is recorded: 45 becomes -60, and a restart after a page switch
  // uses -60 as well.
  return StartCell(*cell, LiveRate(frameRate));
}

int32_t CQelViewCtrl::LivStopLiveStream(int32_t n) {
  if (!InRange(n, true)) return kQvBadArgument;
  // In preparation mode a stop does nothing and still reports kQvOk, so the shown page keeps its
  // pictures until the swap. LivZPriSetModeChangeView and LivZPriSetModeStop stop the cells
  // themselves for that reason.
  if (preparing_) return kQvOk;
  for (int set : {shown_, 1 - shown_}) {
    if (const int32_t status = ForCells(set, n, [](CQelViewCell& c) { return c.StopPictureStream(); })) return status;
  }
  return kQvOk;
}

int32_t CQelViewCtrl::LivExitSessionLive(int32_t n) {
  if (!InRange(n, true)) return kQvBadArgument;
  // Held back in preparation mode like LivStopLiveStream; otherwise the shown page would lose its
  // targets before the new one is on screen.
  if (preparing_) return kQvOk;
  for (int set : {shown_, 1 - shown_}) {
    if (const int32_t status = ForCells(set, n, [](CQelViewCell& c) { return c.EndVideoTarget(); })) return status;
  }
  return kQvOk;
}

int32_t CQelViewCtrl::LivStartLiveAudioSendStream(int32_t n) {
  if (!InRange(n, false)) return kQvBadArgument;
  // Takes a single cell, never 0, and follows PreparedSet() as the audio targets of
  // LivStartSessionLive do.
  return ForCells(PreparedSet(), n, [](CQelViewCell& c) { return c.StartAudioSend(); });
}

int32_t CQelViewCtrl::LivStopLiveAudioSendStream(int32_t n) {
  if (!InRange(n, true)) return kQvBadArgument;
  if (preparing_) return kQvOk;
  for (int set : {shown_, 1 - shown_}) {
    if (const int32_t status = ForCells(set, n, [](CQelViewCell& c) { return c.StopAudioSend(); })) return status;
  }
  return kQvOk;
}

// --- camera control --------------------------------------------------------------------

int32_t CQelViewCtrl::CamStartCamCtrl(int32_t n, int32_t modelId) {
  if (!InRange(n, false)) return kQvBadArgument;
  CQelViewCell* cell = ShownCell(n);
  if (cell == nullptr) return kQvNoCell;
  // Model numbers 0 to 3 are passed on; anything else, such as 7, becomes -1.
  return cell->StartCameraControl(modelId < 0 || modelId > 3 ? -1 : modelId);
}

int32_t CQelViewCtrl::CamStopCamCtrl(int32_t n) {
  if (!InRange(n, true)) return kQvBadArgument;
  // Works on the shown set alone, where CamStartSessionCamCtrl and CamStartCamCtrl also put the
  // control.
  return ForCells(shown_, n, [](CQelViewCell& c) { return c.StopCameraControl(); });
}

int32_t CQelViewCtrl::CamExitSessionCamCtrl(int32_t n) {
  if (!InRange(n, true)) return kQvBadArgument;
  return ForCells(shown_, n, [](CQelViewCell& c) { return c.EndCameraControlTarget(); });
}

int32_t CQelViewCtrl::ComExitTuvoView(int32_t n) {
  if (!InRange(n, true)) return kQvBadArgument;
  // The playback ends with a cell that plays it; other cells' live
  // pictures go on.
  if (n == 0 || play_.IsSelected(n)) play_.Close();
  return ForCells(shown_, n, [](CQelViewCell& c) {
    // Each stream is stopped before the target it uses is ended. The first step that gives a
    // status other than 0 ends the list for this cell, and that status is returned.
    for (auto step : {&CQelViewCell::StopPictureStream, &CQelViewCell::EndVideoTarget,
                      &CQelViewCell::StopCameraControl, &CQelViewCell::EndCameraControlTarget}) {
      if (const int32_t status = (c.*step)()) return status;
    }
    // Written as int32_t so that both returns of the lambda have the same type, which its deduced
    // return type requires.
    return int32_t{kQvOk};
  });
}

// --- preparation mode ------------------------------------------------------------------

int32_t CQelViewCtrl::RestartShown(int32_t n, int32_t frameRate) {
  CQelViewCell* cell = ShownCell(n);
  if (cell == nullptr) return kQvNoCell;
  // The running stream is stopped first so that the new rate comes with a fresh start. StartCell
  // halves the rate if preparing_ is set, so a caller that wants the full rate clears the flag
  // beforehand.
  cell->StopPictureStream();
  return StartCell(*cell, frameRate);
}

// Slows the shown page and empties the hidden set for the next one. A second call changes nothing,
// which keeps the rates from being halved twice.
int32_t CQelViewCtrl::LivZPriSetModeStart() {
  if (preparing_) return kQvOk;
  for (int32_t i = 1; i <= count_; ++i) {
    CQelViewCell* shown = ShownCell(i);
    CQelViewCell* hidden = HiddenCell(i);
    if (shown == nullptr || hidden == nullptr) return kQvNoCell;
    // Cells without a target or a running stream are left alone; a restart would start pictures
    // nobody asked for.
    if (shown->VideoTargetSet() && shown->VideoStarted()) {
      // The shown page goes on at half its asked rate while the next one
      // starts; the asked rate itself is kept for the end of the mode.
      const int32_t asked = RequestedRate(*shown);
      shown->StopPictureStream();
      // Calls the cell directly because StartCell would record the halved rate as the asked one.
      // With 30 asked, the cell runs at 15 and the record stays 30.
      shown->StartPictureStream(HalfRate(asked), -1);
    }
    // Clears what an earlier page left in the hidden cell, so it does not carry an old stream or
    // target into the new page.
    if (const int32_t status = hidden->StopPictureStream()) return status;
    if (const int32_t status = hidden->EndVideoTarget()) return status;
  }
  // Set last, once every hidden cell is empty. From here live starts go to the hidden set at half
  // rate and live stops are held back.
  preparing_ = true;
  return kQvOk;
}

// Swaps the pages in a fixed order: show the new cells, hide the old ones, redraw, stop the old
// streams, then flip shown_. Until the flip, HiddenCell still means the new page and ShownCell the
// old one. The mode itself stays on, so the new page runs at half rate until LivZPriSetModeStop.
int32_t CQelViewCtrl::LivZPriSetModeChangeView() {
  if (!preparing_) return kQvOk;
  for (int32_t i = 1; i <= count_; ++i) {
    CQelViewCell* hidden = HiddenCell(i);
    // The mark comes from ComMoveTuvoView with forward 0 or 2, which places a hidden cell but
    // cannot show it yet. A cell without the mark stays invisible after the swap. Its place is
    // kept and just the visibility changes.
    if (hidden != nullptr && hidden->ShowMark()) {
      const desk::Rect r = hidden->WindowRect();
      hidden->Place(true, r.left, r.top, r.Width(), r.Height());
    }
    if (hidden != nullptr) hidden->SetShowMark(false);
  }
  for (int32_t i = 1; i <= count_; ++i) {
    if (CQelViewCell* shown = ShownCell(i)) {
      const desk::Rect r = shown->WindowRect();
      shown->Place(false, r.left, r.top, r.Width(), r.Height());
    }
  }
  // Comes before the old streams are stopped, so the time those stops take does not hold up the
  // new page.
  UpdateNow();
  for (int32_t i = 1; i <= count_; ++i) {
    if (CQelViewCell* shown = ShownCell(i)) {
      shown->StopPictureStream();
      shown->EndVideoTarget();
      shown->SetShowMark(false);
    }
  }
  shown_ = 1 - shown_;
  return kQvOk;
}

// After LivZPriSetModeChangeView the hidden set is the old page and the shown one gets its full
// rate. Called without it, the prepared page is dropped and the old page goes back to its full
// rate.
int32_t CQelViewCtrl::LivZPriSetModeStop() {
  if (!preparing_) return kQvOk;
  for (int32_t i = 1; i <= count_; ++i) {
    CQelViewCell* hidden = HiddenCell(i);
    if (hidden == nullptr) return kQvNoCell;
    if (const int32_t status = hidden->StopPictureStream()) return status;
    if (const int32_t status = hidden->EndVideoTarget()) return status;
  }
  // Has to be cleared before the restarts below, because StartCell halves the rate as long as it
  // is set.
  preparing_ = false;
  // Every shown picture gets back the rate the container asked for it,
  // not the half it ran at while the page was prepared.
  int32_t result = kQvOk;
  for (int32_t i = 1; i <= count_; ++i) {
    CQelViewCell* shown = ShownCell(i);
    // Cells that were never started, or have no target, are passed over and remain stopped.
    if (shown == nullptr || !shown->VideoTargetSet() || !shown->VideoStarted()) continue;
    result = RestartShown(i, RequestedRate(*shown));
  }
  return result;
}

// --- placement and drawing -------------------------------------------------------------

int32_t CQelViewCtrl::ComMoveTuvoView(int32_t n, int32_t forward, int32_t show, int32_t x, int32_t y,
                                      int32_t width, int32_t height) {
  if (!InRange(n, true)) return kQvBadArgument;
  // Forward 1 places the shown set, 2 the hidden one, and 0 or any value out of range both.
  if (forward < 0 || forward > 2) forward = 0;
  const bool visible = show != 0;
  // Negative values become 0 one by one, so x = -5 with width 100 gives a cell from 0 to 100, not
  // one cut off at 95.
  x = std::max(0, x), y = std::max(0, y), width = std::max(0, width), height = std::max(0, height);
  if (forward == 0 || forward == 1) {
    if (const int32_t status = ForCells(shown_, n, [&](CQelViewCell& c) { return c.Place(visible, x, y, width, height); })) {
      return status;
    }
    // The frames are drawn by the control round the cells' places: a cell
    // that moves or appears leaves them to be drawn again.
    if (drawFrames_) Invalidate();
  }
  if (forward == 0 || forward == 2) {
    // A hidden cell is placed invisible whatever the container asked; the wish to show it is kept
    // in the mark until the swap.
    return ForCells(1 - shown_, n, [&](CQelViewCell& c) {
      c.Place(false, x, y, width, height);
      c.SetShowMark(visible);
      return int32_t{kQvOk};
    });
  }
  return kQvOk;
}

int32_t CQelViewCtrl::ComSetViewBackColor(int32_t r, int32_t g, int32_t b) {
  // Just stored; the colour is seen from the next paint on.
  background_ = desk::Rgb(Component(r), Component(g), Component(b));
  return kQvOk;
}

int32_t CQelViewCtrl::ComSetViewFrame(int32_t on) {
  drawFrames_ = on != 0;
  return kQvOk;
}

// Paints the background and, if asked for, a frame round each visible cell of the shown set. The
// cells draw their own pictures; the frames lie just outside them, so cells need a gap between
// them for the frames to be seen.
void CQelViewCtrl::OnPaint(desk::Painter& painter) {
  if (!initialised_) {
    QelControl::OnPaint(painter);
    return;
  }
  painter.SetBrush(background_);
  painter.Rectangle(ClientRect());
  if (!drawFrames_) return;
  for (int32_t i = 1; i <= count_; ++i) {
    CQelViewCell* cell = ShownCell(i);
    if (cell == nullptr || !cell->IsVisible()) continue;
    const desk::Rect w = cell->WindowRect();
    const int l = w.left, t = w.top, r = w.right, b = w.bottom;
    auto line = [&](int x1, int y1, int x2, int y2) {
      painter.MoveTo(x1, y1);
      painter.LineTo(x2, y2);
    };
    if (cell->SelectionFrame()) {
      painter.SetPen(desk::Rgb(20, 255, 80));
      // Four nested lines on each side make the thick selection frame, each one pixel further out.
      // For a cell from 10,10 to 110,90 the left lines run at x = 9 down to 6 and the right ones
      // at x = 110 up to 113.
      for (int k = 0; k <= 3; ++k) {
        line(r + k, b + k, r + k, t - 2 - k);
        line(r + k, b + k, l - 2 - k, b + k);
        line(l - 1 - k, t - 1 - k, l - 1 - k, b + 1 + k);
        line(l - 1 - k, t - 1 - k, r + 1 + k, t - 1 - k);
      }
    } else {
      // An unselected cell gets one line a side, darker at the right and bottom than at the left
      // and top. For the cell from 10,10 to 110,90 they lie at x = 110, y = 90, x = 9 and y = 9.
      painter.SetPen(desk::Rgb(50, 50, 50));
      line(r, b, r, t - 2);
      line(r, b, l - 2, b);
      painter.SetPen(desk::Rgb(70, 70, 70));
      line(l - 1, t - 1, l - 1, b + 1);
      line(l - 1, t - 1, r + 1, t - 1);
    }
  }
}

// --- events ----------------------------------------------------------------------------

void CQelViewCtrl::CellState(int32_t cell, int32_t type, int32_t code) { FireEvent(kEvQelViewState, {cell, type, code}); }

// A playback error belongs to no single cell, so the cell and type arguments are sent as 0 and
// just the code carries a value.
void CQelViewCtrl::PlayError(int32_t code) { FireEvent(kEvQelViewError, {int32_t{0}, int32_t{0}, code}); }

void CQelViewCtrl::CellMouse(bool down, int32_t x, int32_t y, int32_t cell, int32_t px, int32_t py, int32_t psx,
                             int32_t psy, int32_t button) {
  // Both events take the same arguments in the same order; a container reads them by position, so
  // the order must not change.
  FireEvent(down ? kEvMouseDownTuvoView : kEvMouseUpTuvoView, {x, y, cell, px, py, psx, psy, button});
}

// --- interface -------------------------------------------------------------------------

const desk::DispatchTable<CQelViewCtrl>& CQelViewCtrl::Dispatch() {
  using C = CQelViewCtrl;
  // Built once, on the first call, and then shared by all instances of the control.
  static const desk::DispatchTable<C> table = [] {
    desk::DispatchTable<C> t;
    // The numbers are the dispatch ids a container may have bound to, so an existing id must keep
    // its method and a new method needs a free number. The id -552 is the standard one for the
    // About box.
    t.Method(1, "CloseOCX", &C::CloseOCX)
        .Method(2, "InitializeOCX", &C::InitializeOCX)
        .Method(3, "ComClearSessionParam", &C::ComClearSessionParam)
        .Method(4, "ComExitTuvoView", &C::ComExitTuvoView)
        .Method(5, "ComSetViewBackColor", &C::ComSetViewBackColor)
        .Method(6, "ComGetErrorCode", &C::GetErrorCode)
        .Method(7, "ComGetVersion", &C::GetVersion)
        .Method(8, "ComGetTuvoViewNum", &C::ComGetTuvoViewNum)
        .Method(9, "ComGetStateTuvoView", &C::ComGetStateTuvoView)
        .Method(10, "JpgSetTextPos", &C::JpgSetTextPos)
        .Method(11, "JpgSetTextFont", &C::JpgSetTextFont)
        .Method(12, "ComSetViewFrame", &C::ComSetViewFrame)
        .Method(13, "JpgSetTextString", &C::JpgSetTextString)
        .Method(14, "JpgSetTextStringDisconnect", &C::JpgSetTextStringDisconnect)
        .Method(15, "JpgSetTextColor", &C::JpgSetTextColor)
        .Method(16, "JpgSetTextBackColor", &C::JpgSetTextBackColor)
        .Method(17, "JpgSetBackColor", &C::JpgSetBackColor)
        .Method(18, "JpgSetFrameColor", &C::JpgSetFrameColor)
        .Method(19, "JpgSetFrameWidth", &C::JpgSetFrameWidth)
        .Method(20, "JpgGetStreamWidth", &C::JpgGetStreamWidth)
        .Method(21, "JpgGetStreamHeight", &C::JpgGetStreamHeight)
        .Method(22, "JpgShowRec", &C::JpgShowRec)
        .Method(23, "JpgShowFramerate", &C::JpgShowFramerate)
        .Method(24, "JpgShowFrame", &C::JpgShowFrame)
        .Method(25, "JpgChangeView", &C::JpgChangeView)
        .Method(26, "LivStartLiveStream", &C::LivStartLiveStream)
        .Method(27, "LivStopLiveStream", &C::LivStopLiveStream)
        .Method(28, "LivExitSessionLive", &C::LivExitSessionLive)
        .Method(29, "CamExitSessionCamCtrl", &C::CamExitSessionCamCtrl)
        .Method(30, "CamStopCamCtrl", &C::CamStopCamCtrl)
        .Method(31, "LivZPriSetModeStart", &C::LivZPriSetModeStart)
        .Method(32, "LivZPriSetModeStop", &C::LivZPriSetModeStop)
        .Method(33, "LivZPriSetModeChangeView", &C::LivZPriSetModeChangeView)
        .Method(34, "PlySetSelectTuvoView", &C::PlySetSelectTuvoView)
        .Method(35, "PlyCrearSelectTuvoView", &C::PlyCrearSelectTuvoView)
        .Method(36, "PlyGetPlayState", &C::PlyGetPlayState)
        .Method(37, "PlyGetPlayDirection", &C::PlyGetPlayDirection)
        .Method(38, "PlyGetPlaySpeed", &C::PlyGetPlaySpeed)
        .Method(39, "PlyGetPlayTime", &C::PlyGetPlayTime)
        .Method(40, "PlyOpenPlayStream", &C::PlyOpenPlayStream)
        .Method(41, "PlyClosePlayStream", &C::PlyClosePlayStream)
        .Method(42, "PlyPlay", &C::PlyPlay)
        .Method(43, "PlySeek", &C::PlySeek)
        .Method(44, "PlySkip", &C::PlySkip)
        .Method(45, "PlyStep", &C::PlyStep)
        .Method(46, "PlyPause", &C::PlyPause)
        .Method(47, "G71SetMute", &C::G71SetMute)
        .Method(48, "G71SetVolume", &C::G71SetMute)
        .Method(49, "G71GetVolume", &C::G71GetVolume)
        .Method(50, "GInSetMute", &C::G71SetMute)
        .Method(51, "GInSetVolume", &C::G71SetMute)
        .Method(52, "GInGetVolume", &C::G71GetVolume)
        .Method(53, "ComSetServiceLogin", &C::SetServiceLogin)
        .Method(54, "JpgShowText", &C::JpgShowText)
        .Method(55, "JpgSetTextEdge", &C::JpgSetTextEdge)
        .Method(56, "JpgGetDateTime", &C::JpgGetDateTime)
        .Method(57, "JpgClearTuvoJpeg", &C::JpgClearTuvoJpeg)
        .Method(58, "JpgSetDateTimeFormat", &C::JpgSetDateTimeFormat)
        .Method(59, "PlyExitSessionPlay", &C::PlyExitSessionPlay)
        .Method(60, "LivStartSessionLive", &C::LivStartSessionLive)
        .Method(61, "PlyStartSessionPlay", &C::PlyStartSessionPlay)
        .Method(62, "CamStartSessionCamCtrl", &C::CamStartSessionCamCtrl)
        .Method(63, "JpgSetTextStringInit", &C::JpgSetTextStringInit)
        .Method(64, "JpgSetViewPort", &C::JpgSetViewPort)
        .Method(65, "JpgSaveJpeg", &C::JpgSaveJpeg)
        .Method(66, "JpgSaveBitmap", &C::JpgSaveBitmap)
        .Method(67, "ComMoveTuvoView", &C::ComMoveTuvoView)
        .Method(68, "CamStartCamCtrl", &C::CamStartCamCtrl)
        .Method(69, "SetAudioEnable", &C::SetAudioEnable)
        .Method(70, "SetMuteG711", &C::SetMuteG711)
        .Method(71, "GetVolumeG711", &C::GetVolumeG711)
        .Method(72, "SetVolumeG711", &C::SetVolumeG711)
        .Method(73, "SetG711Buffer", &C::SetG711Buffer)
        .Method(74, "LivStartLiveAudioSendStream", &C::LivStartLiveAudioSendStream)
        .Method(75, "LivStopLiveAudioSendStream", &C::LivStopLiveAudioSendStream)
        .Method(76, "SetAudioMode", &C::SetAudioMode)
        .Method(-552, "AboutBox", &C::AboutBox);
    return t;
  }();
  return table;
}

// Has to run before a host creates the control by kQelViewProgId; the factory makes a new,
// uninitialised control for each host.
bool RegisterQelViewControl() {
  return desk::ControlRegistry::Register(
      {kQelViewProgId, kQelViewClassId, [] { return std::make_unique<CQelViewCtrl>(); }});
}

}  // namespace tuvo::controls
