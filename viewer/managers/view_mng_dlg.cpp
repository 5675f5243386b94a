/*
 * Decides which camera streams into which cell of the view control, and styles the captions drawn
 * over the pictures. SeteSVLayout is the main path: it starts the streams through SetLivePage or
 * StartLiveStream, marks the selected camera, sets the captions and finally places the cells.
 * cellCamera_ links the steps: SetTuvoViewMtCh fills it, SetSelectTuvoView searches it, and the
 * mouse handler uses it to turn a clicked cell back into a camera. Mode, layout, page and
 * selection live in the information manager, so SetPtrLink must come first. Cell 0 is passed to
 * the control where no single cell is meant, and cell 16 is the large cell of layouts 5 and 6.
 */
#include "viewer/managers/view_mng_dlg.h"

#include "platform/desktop/event_sinks.h"
#include "viewer/controls/qel_view_ocx.h"
#include "viewer/managers/info_mng_wnd.h"
#include "viewer/shell/app_log_maral.h"
#include "viewer/shell/maral_dlg.h"

namespace tuvo::viewer {

namespace {
constexpr const char* kViewOp = "### APP CMViewMngDlg::";
constexpr int kTimerMessageBase = 100;  // 100 + cell hides the message line
// Has to stay outside 100 to 100 + kViewCells, because OnTimer tells the timers apart by their id
// alone.
constexpr int kTimerFrameRate = 200;

// The first camera of page p in layout L.
int32_t FirstCameraOfPage(int32_t layout, int32_t page) {
  if (layout < 1 || layout > 6) return 1;
  // With 4 cells, page 3 starts at 4 * 3 - 3 = 9. A layout outside 1 to 6 falls back to camera 1.
  const int32_t n = CellsOfLayout(layout);
  return n * page - (n - 1);
}

// The inverse of FirstCameraOfPage: with 4 cells, cameras 1 to 4 give page 1 and camera 9 gives (9
// - 1) / 4 + 1 = 3. In the single view the page number is the camera number.
int32_t PageOfCamera(int32_t layout, int32_t camera) {
  if (layout == 1) return camera;
  if (layout < 2 || layout > 6) return 1;
  return (camera - 1) / CellsOfLayout(layout) + 1;
}

// Frame-rate entries: 1 single view, 2..6 small cells of layouts 2..6, 7 and
// 8 the large cell of layouts 5 and 6.
int32_t SmallCellRate(const ViewFps& fps, int32_t layout) {
  return layout >= 1 && layout <= 6 ? fps[static_cast<size_t>(layout)] : fps[1];
}
int32_t LargeCellRate(const ViewFps& fps, int32_t layout) { return layout == 5 ? fps[7] : fps[8]; }
}  // namespace

CMViewMngDlg::CMViewMngDlg() : log_(&AppLog()) {}
// Destroy runs here, while the object is still a CMViewMngDlg, so virtual calls made on the way
// still reach this class.
CMViewMngDlg::~CMViewMngDlg() { Destroy(); }

int32_t CMViewMngDlg::Initialize(CMaralDlg* mainDlg, CAppLogMaral* log) {
  if (!mainDlg) return -1;
  mainDlg_ = mainDlg;
  if (log) log_ = log;
  if (!Exists() && !Create(mainDlg, {}, kViewMngDlgId, false)) return -1;
  BindSinks();
  return 0;
}

int32_t CMViewMngDlg::SetPtrLink(CMInfoMngWnd* info, COQelViewOCX* ctrl) {
  if (!info || !ctrl) return -1;
  info_ = info;
  ctrl_ = ctrl;
  return 0;
}

desk::Color CMViewMngDlg::BackgroundColor() const { return desk::Rgb(0, 0, 0); }

void CMViewMngDlg::BindSinks() {
  auto& sinks = Sinks();
  sinks.On(kQelViewId, 1, [this](const std::vector<desk::DispValue>& v) {
    if (v.size() >= 3 && std::holds_alternative<int32_t>(v[2]))
      OnEvMouseDownTuvoViewQelviewctrl(std::get<int32_t>(v[0]), std::get<int32_t>(v[1]), std::get<int32_t>(v[2]));
  });
  // Events 2 and 3 get empty handlers: they are accepted and have no effect here.
  sinks.On(kQelViewId, 2, [](const std::vector<desk::DispValue>&) {});
  sinks.On(kQelViewId, 3, [](const std::vector<desk::DispValue>&) {});
  sinks.OnTyped<int32_t, int32_t, int32_t>(kQelViewId, 4, [this](int32_t cell, int32_t kind, int32_t code) {
    OnEvTuvoViewErrorVwQelviewctrl(cell, kind, code);
  });
  // The first value is dropped, because OnEvStateQelviewctrl decides by kind and value alone.
  sinks.OnTyped<int32_t, int32_t, int32_t>(kQelViewId, 5, [this](int32_t, int32_t kind, int32_t value) {
    OnEvStateQelviewctrl(kind, value);
  });
}

int32_t CMViewMngDlg::SetWndSize(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  Move(desk::Rect{left, top, right, bottom});
  if (ctrl_ && ctrl_->Control()) {
    desk::Control* view = ctrl_->Control();
    // ClientRect is read after the window's own Move, so the control fills the new area and not
    // the old one.
    view->Move(ClientRect());
    view->BringToTop();
    view->Show(true);
  }
  Invalidate();
  return 0;
}

// SetSelectTuvoView and SetViewInfo read mode and layout from the information manager, not from
// these arguments, so it must already hold the same pair when this is called. The result is that
// of the last cell's move; earlier failures are found in the log.
int32_t CMViewMngDlg::SeteSVLayout(int32_t mode, int32_t layout) {
  if (!info_ || !ctrl_) return -1;
  ViewFps fps;
  info_->GetAppViewFps(fps);
  ViewCellLayout cells;
  info_->GetSVLayout(mode, layout, cells);
  int32_t selected = info_->GetSelMtCh();
  // Kept because selected may be replaced below. If nothing was selected on entry,
  // SetSelectTuvoView gets 0 and marks no cell.
  const int32_t selectedOnEntry = selected;
  // The single view needs a real selection, so camera 1 is selected through the main dialog. The
  // other layouts use 1 only to find a page and leave the selection empty.
  if (selected == 0) {
    if (layout == 1 && mainDlg_) {
      mainDlg_->ChangeSelectMtCh(1);
      selected = info_->GetSelMtCh();
    } else {
      selected = 1;
    }
  }
  const int32_t audioMode = AudioMode();
  mode_ = mode;
  layout_ = layout;
  if (mode == 0) {
    ctrl_->SetAudioEnable(0, false);
    if (mainDlg_) mainDlg_->UpdateAudioState(0);
    int32_t shown = 0;
    // Direction 0 goes with a direct page number, here the page that holds the selected camera.
    // The page shown is not needed.
    SetLivePage(mode, layout, 0, PageOfCamera(layout, selected), shown);
  } else {
    ctrl_->SetAudioEnable(0, false);
    // Sound was just switched off for cell 0, so outside mode 0 only cell 1 is switched on again,
    // and only when audio is configured.
    if (audioMode > 0) ctrl_->SetAudioEnable(1, true);
    if (mainDlg_) mainDlg_->UpdateAudioState(mode);
    // Mode 1 alone starts a live stream here; the other nonzero modes only record which camera
    // belongs to cell 1.
    if (mode == 1) StartLiveStream(selected, 1, fps[1]);
    SetTuvoViewMtCh(1, selected);
  }
  SetSelectTuvoView(selectedOnEntry);
  SetViewInfo();
  int32_t r = 0;
  // Runs over the full set of cells, not just those of the layout, so that cells left over from a
  // larger layout are given their new shown flag as well.
  for (int n = 1; n <= kViewCells; ++n) {
    const auto& item = cells[static_cast<size_t>(n)];
    r = ctrl_->ComMoveTuvoView(n, 0, item.shown, item.rect.left, item.rect.top, item.rect.right - item.rect.left,
                               item.rect.bottom - item.rect.top);
    if (r != 0) log_->Error(r, std::string(kViewOp) + "SeteSVLayout", "ComMoveTuvoView", std::to_string(n));
  }
  return r;
}

int32_t CMViewMngDlg::AudioMode() {
  // Read once and kept; a negative value means not read yet. Without info_ the value would settle
  // at 0, which is why the callers test info_ first.
  if (audioMode_ < 0) audioMode_ = info_ ? info_->GetRegistry("AUDIO_MODE", 0, 0, 9999) : 0;
  return audioMode_;
}

// Steps shared by a live page and a prepared page: the page check and the
// choice of the page; false when the page is out of range (logged).
bool CMViewMngDlg::ChoosePage(int32_t direction, int32_t& page, const char* op) {
  int32_t current = 1, last = 1, first = 1;
  info_->GetPage(current, last, first);
  // Page 0 passes this check because it means that the direction decides.
  if (page < 0 || page > last) {
    log_->Error(0, std::string(kViewOp) + op, "Check", "nDirectPageNo=" + std::to_string(page));
    return false;
  }
  // Directions 1 to 4 are first, previous, next and last page. Steps stop at the ends: next on
  // page 3 of 3 stays on 3. Any other direction leaves the page at 0.
  if (page == 0) {
    switch (direction) {
      case 1: page = first; break;
      case 2: page = current > first ? current - 1 : first; break;
      case 3: page = current < last ? current + 1 : last; break;
      case 4: page = last; break;
      default: break;
    }
  }
  return true;
}

int32_t CMViewMngDlg::SetLivePage(int32_t, int32_t layout, int32_t direction, int32_t page, int32_t& shownPage) {
  if (!info_ || !ctrl_) return -1;
  ViewFps fps;
  info_->GetAppViewFps(fps);
  const int32_t selected = info_->GetSelMtCh();
  // A refused page returns before any stream is stopped, so the current picture, the stored page
  // and shownPage stay as they were.
  if (!ChoosePage(direction, page, "SeteSVLayout")) return 0;
  const int32_t first = FirstCameraOfPage(layout, page);
  // The old page is stopped as a whole before new streams go into the same cells.
  StopLiveStream(0, 0);
  if (layout >= 1 && layout <= 6) {
    // While the automatic sequence is on, PrisetPage is what starts the streams of a page, and
    // here the control is only told to change the view.
    if (info_->GetAutoSeq() == 1) {
      if (int32_t r = ctrl_->LivZPriSetModeChangeView(); r != 0)
        log_->Error(r, std::string(kViewOp) + "SeteSVLayout", "LivZPriSetModeChangeView", {});
    } else {
      // Cell k gets the k-th camera of the page: with 4 cells, page 2 puts cameras 5 to 8 into
      // cells 1 to 4.
      for (int32_t k = 1; k <= CellsOfLayout(layout); ++k) StartLiveStream(first + k - 1, k, SmallCellRate(fps, layout));
      if (layout == 5 || layout == 6) StartLiveStream(selected, 16, LargeCellRate(fps, layout));
    }
    // Must come before SetSelectTuvoView, which looks up the camera's cell in this table.
    SetTuvoViewMtCh(layout, first);
  }
  const int32_t r = SetSelectTuvoView(selected);
  shownPage = page;
  // The page can still be 0 when no direction from 1 to 4 was given; the stored page is then kept.
  if (page != 0) info_->SetPage(page);
  return r;
}

int32_t CMViewMngDlg::ChangePage(int32_t kind, int32_t page, int32_t mode, int32_t layout, int32_t& firstChannel) {
  int32_t shown = 0;
  const int32_t r = SetLivePage(mode, layout, kind, page, shown);
  // Read from the table after the change. If the page was refused, this is the first camera of the
  // page still in place.
  firstChannel = cellCamera_[1];
  return r;
}

// Starts the streams of a page for the automatic sequence and does nothing unless the sequence is
// on. It leaves cellCamera_ and the stored page alone; both change in SetLivePage, so clicks keep
// referring to the page recorded there.
int32_t CMViewMngDlg::PrisetPage(int32_t, int32_t layout, int32_t direction, int32_t page) {
  if (!info_ || !ctrl_ || info_->GetAutoSeq() != 1) return 0;
  ViewFps fps;
  info_->GetAppViewFps(fps);
  const int32_t selected = info_->GetSelMtCh();
  if (!ChoosePage(direction, page, "PrisetPage")) return 0;
  const int32_t first = FirstCameraOfPage(layout, page);
  StopLiveStream(0, 0);
  ViewCellLayout cells;
  info_->GetSVLayout(0, layout, cells);
  int32_t r = 0;
  auto place = [&](int32_t n) {
    const auto& item = cells[static_cast<size_t>(n)];
    // Passes 2 as the second argument where SeteSVLayout and HideTuvoView pass 0. The variable r
    // is shared with the method, so the last placement gives the result.
    r = ctrl_->ComMoveTuvoView(n, 2, item.shown, item.rect.left, item.rect.top, item.rect.right - item.rect.left,
                               item.rect.bottom - item.rect.top);
    if (r != 0) log_->Error(r, std::string(kViewOp) + "PrisetPage", "ComMoveTuvoView", std::to_string(n));
  };
  for (int32_t k = 1; k <= CellsOfLayout(layout) && layout >= 1 && layout <= 6; ++k) {
    StartLiveStream(first + k - 1, k, SmallCellRate(fps, layout));
    place(k);
  }
  if (layout == 5 || layout == 6) {
    StartLiveStream(selected, 16, LargeCellRate(fps, layout));
    place(16);
  }
  return r;
}

int32_t CMViewMngDlg::StartPrisetPageMode() {
  const int32_t r = ctrl_ ? ctrl_->LivZPriSetModeStart() : 0;
  if (r != 0) log_->Error(r, std::string(kViewOp) + "StartPrisetPageMode", "LivZPriSetModeStart", {});
  return r;
}

int32_t CMViewMngDlg::StopPrisetPageMode() {
  const int32_t r = ctrl_ ? ctrl_->LivZPriSetModeStop() : 0;
  if (r != 0) log_->Error(r, std::string(kViewOp) + "StopPrisetPageMode", "LivZPriSetModeStop", {});
  return r;
}

int32_t CMViewMngDlg::SetTuvoViewMtCh(int32_t layout, int32_t firstCamera) {
  // Cells outside the layout must read 0, or a click or a search would still find a camera of the
  // previous layout.
  cellCamera_.fill(0);
  if (layout < 1 || layout > 6) return 0;
  for (int32_t k = 1; k <= CellsOfLayout(layout); ++k) cellCamera_[static_cast<size_t>(k)] = firstCamera + k - 1;
  // The large cell follows the selection, not the page, so its entry is set separately.
  if ((layout == 5 || layout == 6) && info_) cellCamera_[16] = info_->GetSelMtCh();
  return 0;
}

int32_t CMViewMngDlg::SetSelectTuvoView(int32_t camera) {
  if (!info_ || !ctrl_) return 0;
  int32_t mode = 0, layout = 0;
  info_->GetViewMode(mode, layout);
  // Frame and selection are cleared for cell 0 first, so no mark of the previous selection remains
  // when the camera is not on this page.
  ctrl_->JpgShowFrame(0, 0);
  ctrl_->PlyCrearSelectTuvoView(0);
  // 0 also stands for an empty cell in cellCamera_, so searching for it would mark the first empty
  // cell.
  if (camera != 0) {
    int32_t n = 0;
    // The search stops at the first match. A selected camera that is on the page is therefore
    // found in its small cell before cell 16.
    for (int32_t k = 1; k <= kViewCells && n == 0; ++k)
      if (cellCamera_[static_cast<size_t>(k)] == camera) n = k;
    if (n != 0) {
      // The frame is drawn only where it tells one cell from its neighbours: not in the single
      // view and not on the large cell.
      if (layout == 1) {
        ctrl_->JpgShowFrame(n, 0);
      } else if (!((layout == 5 || layout == 6) && n == 16)) {
        ctrl_->JpgShowFrame(n, 1);
      }
      ctrl_->PlySetSelectTuvoView(n);
    }
  }
  if (layout != 5 && layout != 6) return 0;
  const int32_t selected = info_->GetSelMtCh();
  // The large cell shows the selected camera, so it is stopped and started again to follow a new
  // selection. During the automatic sequence, or with nothing selected, it stays stopped.
  int32_t r = StopLiveStream(16, 0);
  ctrl_->JpgShowFrame(16, 0);
  if (selected != 0 && info_->GetAutoSeq() != 1) {
    ViewFps fps;
    info_->GetAppViewFps(fps);
    r = StartLiveStream(selected, 16, LargeCellRate(fps, layout));
  }
  return r;
}

ViewCellLayout CMViewMngDlg::CurrentCells(int32_t& mode, int32_t& layout) {
  // mode and layout are outputs: they are overwritten with the information manager's current pair,
  // which then selects the rectangles.
  info_->GetViewMode(mode, layout);
  ViewCellLayout cells;
  info_->GetSVLayout(mode, layout, cells);
  return cells;
}

int32_t CMViewMngDlg::SetViewInfo() {
  if (!info_ || !ctrl_) return 0;
  int32_t mode = 0, layout = 0;
  const ViewCellLayout cells = CurrentCells(mode, layout);
  // Sizes come from cell 1, a small cell in the layouts with a large one; cell 1 sets the scale
  // for the text of the others too.
  const double w = cells[1].rect.right - cells[1].rect.left;
  const double h = cells[1].rect.bottom - cells[1].rect.top;
  const int32_t infoMode = info_->GetInfoMode();
  const int32_t sizeType = info_->GetImageSizeType();
  // The picture width that the font factors below refer to. In layout 2 with size type 1, a cell
  // 270 wide gets 270 / 540 * 14 = 7.
  const double d = sizeType == 1 ? 540 : sizeType == 2 ? 440 : 640;
  ctrl_->JpgSetFrameWidth(0, 8);
  ctrl_->JpgSetFrameColor(0, 192, 255, 0, 255);
  ctrl_->JpgSetBackColor(0, 0, 255, 2, 2, 30);
  ctrl_->JpgSetBackColor(0, 1, 192, 30, 0, 0);
  ctrl_->JpgSetBackColor(0, 2, 192, 2, 2, 100);
  double f = 0, lineH = 0, u = w / 16;
  switch (layout) {
    case 1: f = w * 0.021875 - 1, lineH = h / 12; break;
    case 2: f = w / d * 14, lineH = 640 / d * h / 12; break;
    case 3: case 5: f = w / d * 21, lineH = 640 / d * h / 6; break;
    case 4: case 6: f = w / d * 25, lineH = 640 / d * h / 6, u = w / 14; break;
    default: f = w * 0.021875 - 1, lineH = h / 12; break;
  }
  const auto T = [](double v) { return static_cast<int32_t>(v); };
  const std::string face = mainDlg_ ? mainDlg_->GetFontName() : "Arial";
  struct Line {
    int32_t x, y, width, height;
    const char* face;  // null: the user-interface face
    int32_t size, style;
    int32_t color[4], back[4];
    bool wholeBox;
  };
  const Line lines[8] = {
      {0, T(0), T(10 * u), T(lineH / 2), "Arial", T(f), 1, {192, 255, 255, 255}, {128, 0, 0, 0}, true},
      {0, T(h - lineH / 2), T(10 * u), T(lineH / 2), nullptr, T(f), 0, {192, 255, 255, 255}, {128, 0, 0, 0}, true},
      {T(10 * u), T(h - lineH / 2), T(6 * u), T(lineH / 2), nullptr, T(f), 0, {192, 255, 255, 255}, {128, 0, 0, 0},
       true},
      {0, T(h - lineH), T(w), T(lineH / 2), nullptr, T(f), 0, {192, 255, 255, 255}, {192, 253, 97, 97}, true},
      {0, T(h / 2 - lineH), T(w), T(lineH / 2), nullptr, T(f), 3, {160, 255, 255, 0}, {160, 0, 0, 0}, true},
      {0, T(h / 2), T(w), T(lineH / 2), nullptr, T(f) + 6, 2, {192, 96, 96, 96}, {0, 128, 0, 0}, false},
      {0, T(h / 2), T(w), T(lineH / 2), nullptr, T(f) + 6, 2, {192, 128, 128, 128}, {0, 128, 0, 0}, false},
      {0, T(h - 2 * lineH), T(w), T(lineH / 2), nullptr, T(f), 0, {192, 0, 0, 0}, {128, 253, 244, 97}, true},
  };
  // Position, font and colours are set once through cell 0; which lines are visible is decided
  // separately below.
  for (int32_t i = 0; i < 8; ++i) {
    const Line& l = lines[i];
    ctrl_->JpgSetTextPos(0, i, l.x, l.y, l.width, l.height);
    ctrl_->JpgSetTextFont(0, i, l.face ? l.face : face, l.size, l.style);
    ctrl_->JpgSetTextColor(0, i, l.color[0], l.color[1], l.color[2], l.color[3]);
    ctrl_->JpgSetTextBackColor(0, i, l.back[0], l.back[1], l.back[2], l.back[3]);
    if (l.wholeBox) ctrl_->JpgSetTextEdge(0, i, 1, 0);
  }
  ctrl_->JpgSetTextStringInit(0, "Unused");
  ctrl_->JpgSetTextStringDisconnect(0, "Non-connection");
  static const int32_t kShown[3][8] = {
      {0, 0, 0, 1, 0, 1, 0, 1},
      {0, 1, 1, 1, 0, 1, 0, 1},
      {1, 1, 1, 1, 0, 1, 0, 1},
  };
  // Modes 1 and 3 take rows 0 and 2; any other value takes the middle row, so the index stays
  // within the table.
  const int32_t* shown = kShown[(infoMode == 1 || infoMode == 3) ? infoMode - 1 : 1];
  const int32_t rec = mode == 2 ? 0 : 1;
  auto apply = [&](int32_t cell) {
    ctrl_->JpgShowRec(cell, rec);
    for (int32_t i = 0; i < 8; ++i) ctrl_->JpgShowText(cell, i, shown[i]);
  };
  // With a large cell the small ones are set one by one, and cell 16 has its texts and recording
  // mark turned off. The other layouts need no exception and use cell 0.
  if (layout == 5 || layout == 6) {
    for (int32_t cell = 1; cell <= CellsOfLayout(layout); ++cell) apply(cell);
    ctrl_->JpgShowRec(16, 0);
    for (int32_t i = 0; i < 8; ++i) ctrl_->JpgShowText(16, i, 0);
  } else {
    apply(0);
  }
  if (mode == 2) {
    ctrl_->JpgShowText(1, 5, 0);
    ctrl_->JpgSetDateTimeFormat(0, 0, 1);
  } else {
    ctrl_->JpgSetDateTimeFormat(0, 0, 0);
  }
  return 0;
}

int32_t CMViewMngDlg::ShowViewMessage(int32_t cell, const std::string& text) {
  if (!info_ || !ctrl_) return 0;
  int32_t mode = 0, layout = 0;
  const ViewCellLayout cells = CurrentCells(mode, layout);
  const double w = cells[1].rect.right - cells[1].rect.left;
  const double h = cells[1].rect.bottom - cells[1].rect.top;
  // The same steps as the caption sizes, without the image size type: a cell 1000 wide gives
  // 21.875 in layouts 1 and 2, cut to 21 and raised by 2 to 23 for the message.
  double size = w * 0.021875, lineH = h / 12;
  if (layout == 3 || layout == 5) size = w * 0.0328125, lineH = h / 6;
  if (layout == 4 || layout == 6) size = w * 0.0390625, lineH = h / 6;
  const std::string face = mainDlg_ ? mainDlg_->GetFontName() : "Arial";
  ctrl_->JpgSetTextFont(0, 4, face, static_cast<int32_t>(size) + 2, 3);
  ctrl_->JpgSetTextPos(0, 4, 0, static_cast<int32_t>(h / 2 - lineH), static_cast<int32_t>(w),
                       static_cast<int32_t>(lineH / 2));
  ctrl_->JpgSetTextColor(0, 4, 160, 255, 255, 0);
  ctrl_->JpgSetTextBackColor(0, 4, 160, 0, 0, 0);
  ctrl_->JpgSetTextEdge(0, 4, 1, 0);
  ctrl_->JpgSetTextString(cell, text);
  ctrl_->JpgShowText(cell, 4, 1);
  // Comes after the message is shown, so that the large cell stays free of it even when it was
  // addressed.
  if (layout == 5 || layout == 6) ctrl_->JpgShowText(16, 4, 0);
  // The cell is coded into the timer id, so messages in different cells run out independently:
  // cell 3 uses timer 103. The range check keeps the id within what OnTimer recognises.
  if (cell >= 0 && cell <= kViewCells) SetTimer(kTimerMessageBase + cell, 2000);
  return 0;
}

// Works as a switch: a second call while the rate is shown hides it at once and does not extend
// the time.
int32_t CMViewMngDlg::ShowFrameRate(int32_t seconds) {
  if (!ctrl_) return 0;
  if (frameRateShown_) {
    ctrl_->JpgShowFramerate(0, 0);
    KillTimer(kTimerFrameRate);
    frameRateShown_ = false;
  } else {
    ctrl_->JpgShowFramerate(0, 1);
    // Widened before the multiplication, so a large number of seconds does not overflow 32 bits.
    SetTimer(kTimerFrameRate, int64_t{seconds} * 1000);
    frameRateShown_ = true;
  }
  return 0;
}

void CMViewMngDlg::OnTimer(int id) {
  if (id == kTimerFrameRate) {
    if (ctrl_) ctrl_->JpgShowFramerate(0, 0);
    // The timer is stopped at its first tick, which makes it a single delay. Clearing the flag
    // lets the next ShowFrameRate show the rate again.
    KillTimer(kTimerFrameRate);
    frameRateShown_ = false;
  } else if (id >= kTimerMessageBase && id <= kTimerMessageBase + kViewCells) {
    KillTimer(id);
    if (ctrl_) ctrl_->JpgShowText(id - kTimerMessageBase, 4, 0);
  }
}

// Hides the cells but leaves their streams running; StoptView is the call that ends the streams.
// The rectangles are passed unchanged, only the shown argument is 0.
int32_t CMViewMngDlg::HideTuvoView() {
  if (!info_ || !ctrl_) return 0;
  int32_t mode = 0, layout = 0;
  const ViewCellLayout cells = CurrentCells(mode, layout);
  for (int32_t n = 1; n <= kViewCells; ++n) {
    const auto& item = cells[static_cast<size_t>(n)];
    const int32_t r = ctrl_->ComMoveTuvoView(n, 0, 0, item.rect.left, item.rect.top, item.rect.right - item.rect.left,
                                             item.rect.bottom - item.rect.top);
    if (r != 0) log_->Error(r, std::string(kViewOp) + "HideTuvoView", "ComMoveTuvoView", std::to_string(n));
  }
  return 0;
}

int32_t CMViewMngDlg::StoptView() { return StopLiveStream(0, 0); }

// Opens the camera's sessions on a cell and then starts the stream. A session that fails is logged
// and the start is still tried, so the result is that of LivStartLiveStream alone.
int32_t CMViewMngDlg::StartLiveStream(int32_t camera, int32_t cell, int32_t fps) {
  if (!info_ || !ctrl_) return 0;
  const int32_t audioMode = AudioMode();
  stCamData cam;
  info_->GetNodeFromMtCh(camera, cam);
  // A number without a camera, as can happen on a last page that is not full, is no error: the
  // cell is labelled and 0 is returned.
  if (cam.cameraId == -1) {
    ctrl_->JpgSetTextStringInit(cell, "Unused");
    ctrl_->JpgShowText(0, 5, 1);
    return 0;
  }
  const auto& nodes = cam.nodes;
  ctrl_->JpgSetTextStringInit(cell, "");
  // Takes away the notice an earlier unused camera may have left on this cell.
  ctrl_->JpgShowText(cell, 5, 0);
  // Parameters of the previous session are cleared before the new ones are set.
  ctrl_->ComClearSessionParam(cell, 0);
  const std::string op = std::string(kViewOp) + "StartLiveStream";
  if (int32_t r = ctrl_->LivStartSessionLive(cell, 1, nodes.address, nodes.ports[kCamLiveVideo],
                                             nodes.nodes[kCamLiveVideo]))
    log_->Error(r, op, "SetServiceParam LiveVideo", nodes.nodes[kCamLiveVideo]);
  if (audioMode > 0) {
    if (int32_t r = ctrl_->LivStartSessionLive(cell, 2, nodes.address, nodes.ports[kCamLiveAudio],
                                               nodes.nodes[kCamLiveAudio]))
      log_->Error(r, op, "SetServiceParam LiveAudioOut", nodes.nodes[kCamLiveAudio]);
  }
  // The layout's rate is only an upper wish: 15 asked of a camera that delivers 10 becomes 10.
  if (fps > cam.framerate) fps = cam.framerate;
  const int32_t r = ctrl_->LivStartLiveStream(cell, fps);
  if (r != 0) log_->Error(r, op, "StartLiveStream", nodes.nodes[kCamLiveVideo]);
  return r;
}

int32_t CMViewMngDlg::StopLiveStream(int32_t cell, int32_t kind) {
  // Without a control window there is nothing to stop, so this counts as success and the method
  // can be called early or during shutdown.
  if (!ctrl_ || !ctrl_->HasWindow()) return 0;
  const std::string op = std::string(kViewOp) + "StopLiveStream";
  // Undoes StartLiveStream in reverse: the stream, then the session, then its parameters. A
  // failing step is logged and the next still runs; the last one gives the result.
  if (int32_t r = ctrl_->LivStopLiveStream(cell)) log_->Error(r, op, "ClearServiceParam", {});
  if (int32_t r = ctrl_->LivExitSessionLive(cell)) log_->Error(r, op, "LivExitSessionLive", {});
  const int32_t r = ctrl_->ComClearSessionParam(cell, kind);
  if (r != 0) log_->Error(r, op, "ClearServiceParam", {});
  return r;
}

int32_t CMViewMngDlg::ChangeLiveStream(int32_t camera) {
  if (!info_) return 0;
  // Only cell 1 is exchanged. The table cellCamera_ and the selection are not touched here.
  StopLiveStream(1, 0);
  ViewFps fps;
  info_->GetAppViewFps(fps);
  StartLiveStream(camera, 1, fps[1]);
  return 0;
}

int32_t CMViewMngDlg::StartLiveAudioSendStream() {
  if (!info_ || !ctrl_) return 0;
  const int32_t audioMode = AudioMode();
  stCamData cam;
  // The sound goes to the camera selected at this moment; a later change of selection does not
  // redirect it by itself.
  info_->GetNodeFromMtCh(info_->GetSelMtCh(), cam);
  const std::string op = std::string(kViewOp) + "StartLiveAudioSendStream";
  if (audioMode > 0) {
    // Kind 3 is the outgoing sound, beside kind 1 for video and 2 for incoming sound in
    // StartLiveStream. It is tied to cell 1, as is the stop below.
    if (int32_t r = ctrl_->LivStartSessionLive(1, 3, cam.nodes.address, cam.nodes.ports[kCamLiveAudioIn],
                                               cam.nodes.nodes[kCamLiveAudioIn]))
      log_->Error(r, op, "SetServiceParam LiveAudioIn", cam.nodes.nodes[kCamLiveAudioIn]);
  }
  const int32_t r = ctrl_->LivStartLiveAudioSendStream(1);
  if (r != 0) log_->Error(r, op, "StartLiveAudioSendStream", cam.nodes.nodes[kCamLiveAudioIn]);
  return r;
}

int32_t CMViewMngDlg::StopLiveAudioSendStream() {
  if (!ctrl_ || !ctrl_->HasWindow()) return 0;
  const int32_t r = ctrl_->LivStopLiveAudioSendStream(1);
  if (r != 0) log_->Error(r, std::string(kViewOp) + "StopLiveAudioSendStream", "ClearServiceParam", {});
  return r;
}

int32_t CMViewMngDlg::ChangeTouchCamCtrl(int32_t camera, int32_t cell, int32_t viewKind) {
  if (!info_ || !ctrl_) return 0;
  const std::string op = std::string(kViewOp) + "ChangeTouchCamCtrl";
  // A nonzero view kind opens camera control for the cell before the view changes; 0 closes it
  // again, for which the camera is not needed.
  if (viewKind != 0) {
    ctrl_->ComClearSessionParam(cell, 4);
    stCamData cam;
    info_->GetNodeFromMtCh(camera, cam);
    // Without a camera the method ends here, so the cell keeps its present view.
    if (cam.cameraId == -1) return 0;
    if (int32_t r = ctrl_->CamStartSessionCamCtrl(cell, cam.nodes.address, cam.nodes.ports[kCamControl],
                                                  cam.nodes.nodes[kCamControl]))
      log_->Error(r, op, "CamStartSessionCamCtrl", cam.nodes.nodes[kCamControl]);
    if (int32_t r = ctrl_->CamStartCamCtrl(cell, cam.controlId))
      log_->Error(r, op, "CamStartCamCtrl", std::to_string(cam.controlId));
  } else {
    // Control is stopped before its session is left, the reverse of the opening order.
    if (int32_t r = ctrl_->CamStopCamCtrl(cell)) log_->Error(r, op, "CamStopCamCtrl", {});
    if (int32_t r = ctrl_->CamExitSessionCamCtrl(cell)) log_->Error(r, op, "CamExitSessionCamCtrl", {});
    ctrl_->ComClearSessionParam(cell, 4);
  }
  const int32_t r = ctrl_->JpgChangeView(cell, viewKind);
  if (r != 0)
    log_->Error(r, op, "JpgChangeView",
                "nTuvoViewNo=" + std::to_string(cell) + "  nView=" + std::to_string(viewKind));
  return r;
}

int32_t CMViewMngDlg::SetVolume(int32_t volume) { return ctrl_ ? ctrl_->SetVolumeG711(0, 2, volume) : 0; }
int32_t CMViewMngDlg::SetMute(int32_t mute) { return ctrl_ ? ctrl_->SetMuteG711(0, 2, mute != 0) : 0; }

void CMViewMngDlg::OnEvMouseDownTuvoViewQelviewctrl(int32_t, int32_t, int32_t cell) {
  // cell indexes cellCamera_, so values outside 1 to kViewCells are turned away first.
  if (!info_ || !mainDlg_ || cell < 1 || cell > kViewCells) return;
  int32_t mode = 0, layout = 0;
  info_->GetViewMode(mode, layout);
  // Clicks change the view in mode 0 only.
  if (mode != 0) return;
  log_->Operation("EVENT     CMViewMngDlg::OnEvMouseDownTuvoViewVwQelviewctrl");
  const int32_t selected = info_->GetSelMtCh();
  const int32_t camera = cellCamera_[static_cast<size_t>(cell)];
  stCamData cam;
  info_->GetNodeFromMtCh(camera, cam);
  // An empty cell leads to no camera, and the click is ignored.
  if (cam.cameraId < 0) return;
  // The layout to return to from the single view is kept in the
  // information manager's selected-view slot.
  if (layout == 1) {
    const int32_t back = info_->GetSelectSV();
    // The slot is read before it is cleared, and cleared before the view changes, so it is used
    // once. Without a stored layout from 2 to 6 the single view stays.
    info_->SetSelectSV(0);
    if (back >= 2 && back <= 6) mainDlg_->ChangeViewMode(0, back, {});
    return;
  }
  // Clicking the selected camera, or the large cell that shows it, opens the single view; another
  // camera is only selected. From layout 3 the slot becomes 3, and the next click in the single
  // view returns to layout 3.
  if (camera == selected || ((layout == 5 || layout == 6) && cell == 16)) {
    info_->SetSelectSV(layout);
    mainDlg_->ChangeViewMode(0, 1, {});
  } else {
    mainDlg_->ChangeSelectMtCh(camera);
  }
}

void CMViewMngDlg::OnEvStateQelviewctrl(int32_t kind, int32_t value) {
  // Only the playback session's status (kind 5) is a play state; a view's
  // own state reports (kind 1) are not.
  if (kind == 5 && mainDlg_) mainDlg_->SetPlayState(value);
}

void CMViewMngDlg::OnEvTuvoViewErrorVwQelviewctrl(int32_t cell, int32_t kind, int32_t code) {
  // The control's error event carries three values (cell, kind of error,
  // code); the record names four, and both its kind and its error type are
  // the event's second value.
  log_->Error(code, std::string(kViewOp) + "OnEvTuvoViewErrorVwQelviewctrl", "OnEvTuvoViewErrorVwQelviewctrl",
              "nTuvoViewNo=" + std::to_string(cell) + "  nKind=" + std::to_string(kind) +
                  "  nErrorType=" + std::to_string(kind) + "  nErrorCode=" + std::to_string(code));
}

}  // namespace tuvo::viewer
