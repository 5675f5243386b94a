// The multi-view control's settings of its cells' views, its queries and
// snapshots, and its audio settings.
#include "controls/qelview/qel_view_ctrl.h"

#include <algorithm>

namespace tuvo::controls {
namespace {

using desk::Args;

// Ids 0 to 7 name the eight texts. There is no id for all of them, since 0 is itself a text, and
// callers refuse a bad id before they touch a cell.
bool TextId(int32_t id) { return id >= 0 && id <= 7; }
// A value outside 0..255 becomes 255 on either side, so -1 and 300 both give 255.
int32_t Transparency(int32_t v) { return v < 0 || v > 255 ? 255 : v; }
// Out of range falls to 0, not to the nearest end: 256 gives 0, not 255.
int32_t Colour(int32_t v) { return v < 0 || v > 255 ? 0 : v; }
int32_t Flag(int32_t v) { return v != 0 ? 1 : 0; }
int32_t NotNegative(int32_t v) { return std::max(0, v); }

// A call on the view: its non-zero status becomes the view's failure code.
int32_t ViewCall(CQelViewCell& cell, std::string_view method, std::vector<desk::DispArg> args) {
  // Only zero or non-zero counts here; the view's own status value is not passed on to the caller.
  return cell.CallView(method, std::move(args)) == 0 ? kQvOk : kQvViewFailed;
}

}  // namespace

// Applies one setting to cell n, or to all cells for 0, in both sets, so a page swapped in later
// already has it.
int32_t CQelViewCtrl::ForViews(int32_t n, const std::function<int32_t(CQelViewCell&)>& call) {
  if (!InRange(n, true)) return kQvBadArgument;
  for (int set : {0, 1}) {
    // The first failing set ends the call. Cells set before the failure keep the new value;
    // nothing is rolled back.
    if (const int32_t status = ForCells(set, n, call)) return status;
  }
  return kQvOk;
}

// Finds the single shown cell a query is about. With allowAll, 0 passes the range check but has no
// cell of its own, so it ends as kQvNoCell; without it, 0 is kQvBadArgument. Use `cell` only after
// kQvOk.
int32_t CQelViewCtrl::QueryCell(int32_t n, bool allowAll, CQelViewCell*& cell) {
  if (!InRange(n, allowAll)) return kQvBadArgument;
  cell = ShownCell(n);
  return cell == nullptr ? kQvNoCell : kQvOk;
}

int32_t CQelViewCtrl::JpgSetTextPos(int32_t n, int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!TextId(id)) return kQvBadArgument;
  return ForViews(n, [&](CQelViewCell& c) {
    // Negative positions and sizes become 0, with no upper limit here: x -3 and w -1 both arrive
    // as 0.
    return ViewCall(c, "SetTextPos", Args(id, NotNegative(x), NotNegative(y), NotNegative(w), NotNegative(h)));
  });
}

int32_t CQelViewCtrl::JpgSetTextFont(int32_t n, int32_t id, const std::string& font, int32_t size, int32_t style) {
  if (!TextId(id)) return kQvBadArgument;
  // Size and style go to the view as given; only the text id is checked here.
  return ForViews(n, [&](CQelViewCell& c) { return ViewCall(c, "SetTextFont", Args(id, font, size, style)); });
}

int32_t CQelViewCtrl::JpgSetTextString(int32_t n, const std::string& text) {
  return ForViews(n, [&](CQelViewCell& c) { return ViewCall(c, "SetTextString", Args(text)); });
}

int32_t CQelViewCtrl::JpgSetTextStringDisconnect(int32_t n, const std::string& text) {
  return ForViews(n, [&](CQelViewCell& c) { return ViewCall(c, "SetDisconnectTextString", Args(text)); });
}

int32_t CQelViewCtrl::JpgSetTextStringInit(int32_t n, const std::string& text) {
  return ForViews(n, [&](CQelViewCell& c) { return ViewCall(c, "SetInitTextString", Args(text)); });
}

int32_t CQelViewCtrl::JpgSetTextColor(int32_t n, int32_t id, int32_t tr, int32_t r, int32_t g, int32_t b) {
  if (!TextId(id)) return kQvBadArgument;
  return ForViews(n, [&](CQelViewCell& c) {
    // The transparency comes before the colours in this method but last in the view's call: tr
    // 300, r -5, g 10, b 20 are sent as 0, 10, 20, 255.
    return ViewCall(c, "SetTextColor", Args(id, Colour(r), Colour(g), Colour(b), Transparency(tr)));
  });
}

int32_t CQelViewCtrl::JpgSetTextBackColor(int32_t n, int32_t id, int32_t tr, int32_t r, int32_t g, int32_t b) {
  if (!TextId(id)) return kQvBadArgument;
  return ForViews(n, [&](CQelViewCell& c) {
    return ViewCall(c, "SetTextBackColor", Args(id, Colour(r), Colour(g), Colour(b), Transparency(tr)));
  });
}

int32_t CQelViewCtrl::JpgSetBackColor(int32_t n, int32_t state, int32_t tr, int32_t r, int32_t g, int32_t b) {
  // The state chooses which colour is set, so a wrong one is refused instead of being replaced by
  // a default as the colours are.
  if (state < 0 || state > 2) return kQvBadArgument;
  return ForViews(n, [&](CQelViewCell& c) {
    return ViewCall(c, "SetBackColor", Args(state, Colour(r), Colour(g), Colour(b), Transparency(tr)));
  });
}

int32_t CQelViewCtrl::JpgSetFrameColor(int32_t n, int32_t tr, int32_t r, int32_t g, int32_t b) {
  return ForViews(n, [&](CQelViewCell& c) {
    return ViewCall(c, "SetFrameColor", Args(Colour(r), Colour(g), Colour(b), Transparency(tr)));
  });
}

int32_t CQelViewCtrl::JpgSetFrameWidth(int32_t n, int32_t width) {
  // A negative width asks for the default of 5; 0 is passed on as 0.
  return ForViews(n, [&](CQelViewCell& c) { return ViewCall(c, "SetFrameWidth", Args(width < 0 ? 5 : width)); });
}

int32_t CQelViewCtrl::JpgShowText(int32_t n, int32_t id, int32_t show) {
  if (!TextId(id)) return kQvBadArgument;
  return ForViews(n, [&](CQelViewCell& c) { return ViewCall(c, "ShowText", Args(id, Flag(show))); });
}

int32_t CQelViewCtrl::JpgShowRec(int32_t n, int32_t show) {
  return ForViews(n, [&](CQelViewCell& c) { return ViewCall(c, "ShowRec", Args(Flag(show))); });
}

int32_t CQelViewCtrl::JpgShowFramerate(int32_t n, int32_t show) {
  return ForViews(n, [&](CQelViewCell& c) { return ViewCall(c, "ShowFramerate", Args(Flag(show))); });
}

int32_t CQelViewCtrl::JpgSetTextEdge(int32_t n, int32_t id, int32_t type, int32_t size) {
  if (!TextId(id)) return kQvBadArgument;
  // Any non-zero type counts as 1, so type 5 with size -2 is sent as 1 and 0.
  return ForViews(n, [&](CQelViewCell& c) { return ViewCall(c, "SetEdge", Args(id, Flag(type), NotNegative(size))); });
}

int32_t CQelViewCtrl::JpgChangeView(int32_t n, int32_t view) {
  // Goes to the nearest end of 0..3: 7 gives 3 and -1 gives 0.
  const int32_t clamped = std::clamp(view, 0, 3);
  return ForViews(n, [&](CQelViewCell& c) { return ViewCall(c, "ChangeView", Args(clamped)); });
}

int32_t CQelViewCtrl::JpgSetDateTimeFormat(int32_t n, int32_t format, int32_t msec) {
  // Unlike the view number above, an unknown format falls back to 0, so 3 gives 0 and not 2.
  const int32_t f = format < 0 || format > 2 ? 0 : format;
  return ForViews(n, [&](CQelViewCell& c) { return ViewCall(c, "SetDateFormat", Args(f, Flag(msec))); });
}

int32_t CQelViewCtrl::JpgSetViewPort(int32_t n, int32_t reset, int32_t x, int32_t y, int32_t w, int32_t h) {
  return ForViews(n, [&](CQelViewCell& c) {
    // A reset ignores the rectangle passed in and uses the whole picture. The size is asked inside
    // the loop because each cell may have a stream of another size.
    if (Flag(reset) == 1) {
      desk::DispValue width, height;
      c.CallView("GetStreamWidth", {}, &width);
      c.CallView("GetStreamHeight", {}, &height);
      return ViewCall(c, "SetViewPort", Args(0, 0, std::get<int32_t>(width), std::get<int32_t>(height)));
    }
    return ViewCall(c, "SetViewPort", Args(NotNegative(x), NotNegative(y), NotNegative(w), NotNegative(h)));
  });
}

int32_t CQelViewCtrl::JpgClearTuvoJpeg(int32_t n) {
  return ForViews(n, [](CQelViewCell& c) { return ViewCall(c, "Clear", {}); });
}

int32_t CQelViewCtrl::JpgShowFrame(int32_t n, int32_t show) {
  const int32_t status = ForViews(n, [&](CQelViewCell& c) {
    // Only 1 turns the frame on; unlike the flags above, any other non-zero value turns it off.
    c.SetSelectionFrame(show == 1);
    return int32_t{kQvOk};
  });
  // The frame is a property of the cell and not sent to its view, so the control repaints itself,
  // once after all cells have changed.
  if (status == kQvOk) {
    Invalidate();
    UpdateNow();
  }
  return status;
}

int32_t CQelViewCtrl::JpgGetStreamWidth(int32_t n) {
  CQelViewCell* cell = nullptr;
  if (const int32_t status = QueryCell(n, true, cell)) return status;
  desk::DispValue width;
  return cell->CallView("GetStreamWidth", {}, &width);
}

int32_t CQelViewCtrl::JpgGetStreamHeight(int32_t n) {
  CQelViewCell* cell = nullptr;
  if (const int32_t status = QueryCell(n, true, cell)) return status;
  desk::DispValue height;
  return cell->CallView("GetStreamHeight", {}, &height);
}

std::string CQelViewCtrl::JpgGetDateTime(int32_t n) {
  CQelViewCell* cell = nullptr;
  // The result is a text, so the status goes to lastError_ instead; a good call sets it back to 0.
  lastError_ = QueryCell(n, true, cell);
  if (lastError_ != 0) return "ERR_STR";
  desk::DispValue text;
  cell->CallView("GetDateTime", {}, &text);
  // An answer that is not a text gives an empty string, with lastError_ still 0.
  return std::holds_alternative<std::string>(text) ? std::get<std::string>(text) : std::string();
}

int32_t CQelViewCtrl::JpgSaveJpeg(int32_t n, const std::string& fileName) {
  CQelViewCell* cell = nullptr;
  // A file takes the picture of one cell, so 0 for all cells is refused. The cell is checked
  // before the file name.
  if (const int32_t status = QueryCell(n, false, cell)) return status;
  if (fileName.empty()) return kQvBadArgument;
  return ViewCall(*cell, "SaveJpeg", Args(fileName));
}

int32_t CQelViewCtrl::JpgSaveBitmap(int32_t n, const std::string& fileName, int32_t zoom) {
  CQelViewCell* cell = nullptr;
  if (const int32_t status = QueryCell(n, false, cell)) return status;
  if (fileName.empty()) return kQvBadArgument;
  // The cell writes the bitmap itself, and its status is returned unchanged, not as kQvViewFailed.
  return cell->SaveBitmap(fileName, zoom != 0);
}

int32_t CQelViewCtrl::SetAudioEnable(int32_t n, bool enable) {
  if (!InRange(n, true)) return kQvBadArgument;
  // Audio settings go to the shown set only, unlike the view settings, which reach both.
  return ForCells(shown_, n, [&](CQelViewCell& c) {
    c.SetAudioEnabled(enable);
    return int32_t{kQvOk};
  });
}

int32_t CQelViewCtrl::SetMuteG711(int32_t n, int32_t inOut, bool mute) {
  if (!InRange(n, true)) return kQvBadArgument;
  // Only side 2, the output, is muted; other sides change nothing and still report success.
  return ForCells(shown_, n, [&](CQelViewCell& c) { return inOut == 2 ? c.SetOutputMute(mute) : int32_t{kQvOk}; });
}

int32_t CQelViewCtrl::SetVolumeG711(int32_t n, int32_t inOut, int32_t volume) {
  if (!InRange(n, true)) return kQvBadArgument;
  return ForCells(shown_, n, [&](CQelViewCell& c) { return inOut == 2 ? c.SetOutputVolume(volume) : int32_t{kQvOk}; });
}

int32_t CQelViewCtrl::SetG711Buffer(int32_t n, int32_t inOut, int32_t size) {
  if (!InRange(n, true)) return kQvBadArgument;
  return ForCells(shown_, n, [&](CQelViewCell& c) {
    // Side 0 reaches the player's buffer as well as side 2, whereas the mute and volume setters
    // act on 2 alone.
    return inOut == 0 || inOut == 2 ? c.SetPlayerBufferSize(size) : int32_t{kQvOk};
  });
}

int32_t CQelViewCtrl::GetVolumeG711(int32_t n, int32_t inOut) {
  CQelViewCell* cell = nullptr;
  if (const int32_t status = QueryCell(n, false, cell)) return status;
  // Side 1 reads the input and 2 the output; any other side reads as 0. The cell must be a single
  // one, as there is no common volume for all.
  return inOut == 1 ? cell->InputVolume() : inOut == 2 ? cell->OutputVolume() : 0;
}

}  // namespace tuvo::controls
