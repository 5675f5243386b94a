#pragma once
// The fixed arrangements of the full-screen viewer: where each panel sits in
// each view mode, and where the view cells sit in each layout, for the two
// screen types (0: 1024 x 768, 1: 1280 x 1024).
#include <array>
#include <cstdint>

#include "viewer/records/app_records.h"

namespace tuvo::viewer {

// Indexes of the panel table.
enum PanelIndex : int {
  kPanelCamCtrl = 0,
  kPanelEventList = 1,
  kPanelLayout = 2,
  kPanelScreen = 3,
  kPanelTitle = 4,
  kPanelPage = 5,
  kPanelPlayOpe = 6,
  kPanelRec = 7,
  kPanelVolume = 8,
  kPanelViewArea = 9,
};
constexpr int kPanelItems = 10;
constexpr int kViewCellItems = 17;  // item 0 unused; 16 is the large cell of layouts 5 and 6

using PanelLayout = std::array<stLayoutItem, kPanelItems>;
using ViewCellLayout = std::array<stLayoutItem, kViewCellItems>;

// Screen type (0 or 1, other values count as 0) and view mode (1 or 2, other
// values count as 0).
PanelLayout DlgLayout(int32_t screenType, int32_t viewMode);
// A view mode other than 0, or a layout outside 1..6, gives the single
// arrangement of the camera-control and playback modes.
ViewCellLayout SVLayout(int32_t screenType, int32_t viewMode, int32_t layout);

// Number of small cells of a layout (4, 9, 16, 5, 12 for layouts 2..6; 1 else).
int32_t CellsOfLayout(int32_t layout);

}  // namespace tuvo::viewer
