/*
 * Holds the fixed pixel rectangles of the panels and view cells and picks a set by screen type,
 * view mode and layout. DlgLayout copies a row of the panel table. SVLayout reduces its arguments
 * to an arrangement number, from which Type0 or Type1 builds the cells, using the grids where
 * cells are evenly spaced and literal rectangles elsewhere. Items that are not assigned stay
 * hidden.
 */
#include "viewer/records/layout_tables.h"

namespace tuvo::viewer {

namespace {

// H is a hidden panel with an empty rectangle, S a shown one given by its edges, not by width and
// height.
constexpr stLayoutItem H{};
constexpr stLayoutItem S(int32_t l, int32_t t, int32_t r, int32_t b) { return {1, {l, t, r, b}}; }

// [screen type][mode][item]
constexpr PanelLayout kPanels[2][3] = {
    {
        {H, H, S(0, 721, 660, 768), S(0, 0, 1024, 768), S(0, 0, 1024, 47), S(903, 49, 1024, 485), H,
         S(903, 508, 1024, 708), S(562, 721, 1024, 768), S(0, 49, 890, 719)},
        {S(662, 51, 1024, 641), S(0, 541, 648, 768), H, S(0, 0, 1024, 768), S(0, 0, 1024, 47), H, H,
         S(662, 646, 1024, 707), S(562, 721, 1024, 768), S(0, 49, 650, 539)},
        {H, S(0, 541, 648, 768), H, S(0, 0, 1024, 768), S(0, 0, 1024, 47), H, S(662, 51, 1024, 717), H,
         S(562, 721, 1024, 768), S(0, 49, 650, 539)},
    },
    {
        {H, H, S(0, 984, 912, 1024), S(0, 0, 1280, 1024), S(0, 0, 1280, 40), S(1174, 40, 1280, 792), H,
         S(1174, 792, 1280, 984), S(912, 984, 1280, 1024), S(0, 40, 1174, 984)},
        {S(912, 40, 1280, 904), S(0, 536, 912, 1024), H, S(0, 0, 1280, 1024), S(0, 0, 1280, 40), H, H,
         S(912, 864, 1280, 944), S(912, 984, 1280, 1024), S(0, 40, 912, 536)},
        {H, S(0, 536, 912, 1024), H, S(0, 0, 1280, 1024), S(0, 0, 1280, 40), H, S(912, 40, 1280, 904), H,
         S(912, 984, 1280, 1024), S(0, 40, 912, 536)},
    },
};

// Only the first cols lefts and rows tops count; the others are 0 in the smaller grids.
struct Grid {
  int32_t cols, rows, width, height;
  std::array<int32_t, 4> lefts, tops;
  bool columnFirst;
};

// Column 1, row 0 of kGrid0[0] gives 448, 8, 880, 332. The indexes are not checked against cols
// and rows.
stLayoutItem GridCell(const Grid& g, int col, int row) {
  const int32_t l = g.lefts[static_cast<size_t>(col)], t = g.tops[static_cast<size_t>(row)];
  return S(l, t, l + g.width, t + g.height);
}

// Items 1.. filled row by row or column by column.
void FillGrid(ViewCellLayout& out, const Grid& g) {
  // Item 0 stays hidden. In a 2 x 2 grid item 2 is the top right cell when filled by rows, but the
  // bottom left one when filled by columns.
  int item = 1;
  if (g.columnFirst) {
    for (int c = 0; c < g.cols; ++c)
      for (int r = 0; r < g.rows; ++r) out[static_cast<size_t>(item++)] = GridCell(g, c, r);
  } else {
    for (int r = 0; r < g.rows; ++r)
      for (int c = 0; c < g.cols; ++c) out[static_cast<size_t>(item++)] = GridCell(g, c, r);
  }
}

// Indexed by layout - 2. Neighbouring cells are 6 pixels apart, as in kGrid1: 10 + 432 + 6 = 448.
const Grid kGrid0[] = {
    {2, 2, 432, 324, {10, 448}, {8, 338}, false},
    {3, 3, 288, 216, {7, 301, 595}, {5, 227, 449}, false},
    {4, 4, 208, 156, {20, 234, 448, 662}, {14, 176, 338, 500}, false},
};
// Negative lefts are intended values: the 2 x 2 columns span -24 to 1198, which is 24 past each
// side of the 1174 wide view area of mode 0.
const Grid kGrid1[] = {
    {2, 2, 608, 456, {-24, 590}, {13, 475}, true},
    {3, 3, 400, 300, {-19, 387, 793}, {16, 322, 628}, true},
    {4, 4, 288, 216, {5, 299, 593, 887}, {34, 256, 478, 700}, true},
};

ViewCellLayout Type0(int32_t layout) {
  ViewCellLayout out{};
  switch (layout) {
    case 1: out[1] = S(5, 5, 885, 665); break;
    case 2: case 3: case 4: FillGrid(out, kGrid0[layout - 2]); break;
    case 5:
      // The large cell covers the upper left four places of the 3 x 3 grid; the small ones take
      // the five places left, at that grid's positions.
      out[16] = S(9, 7, 585, 439);
      out[1] = S(595, 5, 883, 221);
      out[2] = S(595, 227, 883, 443);
      out[3] = S(7, 449, 295, 665);
      out[4] = S(301, 449, 589, 665);
      out[5] = S(595, 449, 883, 665);
      break;
    case 6: {
      out[16] = S(22, 16, 438, 328);
      out[1] = S(448, 14, 656, 170);
      out[2] = S(662, 14, 870, 170);
      out[3] = S(448, 176, 656, 332);
      out[4] = S(662, 176, 870, 332);
      const Grid& g = kGrid0[2];
      // Cells 5..8 fill the third row of the 4 x 4 grid and 9..12 the fourth, so c = 1 sets items
      // 6 and 10.
      for (int c = 0; c < 4; ++c) {
        out[static_cast<size_t>(5 + c)] = GridCell(g, c, 2);
        out[static_cast<size_t>(9 + c)] = GridCell(g, c, 3);
      }
      break;
    }
    default: out[1] = S(5, 5, 645, 485); break;
  }
  return out;
}

ViewCellLayout Type1(int32_t layout) {
  ViewCellLayout out{};
  switch (layout) {
    case 1: out[1] = S(-37, 4, 1211, 940); break;
    case 2: case 3: case 4: FillGrid(out, kGrid1[layout - 2]); break;
    case 5: {
      // Unlike in Type0, the large cell sits at the lower right, with the small ones down the left
      // column and along the top.
      out[16] = S(395, 330, 1195, 930);
      const Grid& g = kGrid1[1];
      for (int r = 0; r < 3; ++r) out[static_cast<size_t>(1 + r)] = GridCell(g, 0, r);
      out[4] = S(387, 16, 787, 316);
      out[5] = S(793, 16, 1193, 316);
      break;
    }
    case 6: {
      out[16] = S(601, 486, 1177, 918);
      const Grid& g = kGrid1[2];
      // Numbering runs down the columns, as in the full grids of this type: 1..4, then 5..8, then
      // two cells each in the third and fourth column.
      for (int r = 0; r < 4; ++r) {
        out[static_cast<size_t>(1 + r)] = GridCell(g, 0, r);
        out[static_cast<size_t>(5 + r)] = GridCell(g, 1, r);
      }
      out[9] = S(593, 34, 881, 250);
      out[10] = S(593, 256, 881, 472);
      out[11] = S(887, 34, 1175, 250);
      out[12] = S(887, 256, 1175, 472);
      break;
    }
    default: out[1] = S(136, 8, 776, 488); break;
  }
  return out;
}

}  // namespace

PanelLayout DlgLayout(int32_t screenType, int32_t viewMode) {
  // Folding unknown values to 0 keeps both indexes inside the table.
  const int type = screenType == 1 ? 1 : 0;
  const int mode = (viewMode == 1 || viewMode == 2) ? viewMode : 0;
  return kPanels[type][mode];
}

ViewCellLayout SVLayout(int32_t screenType, int32_t viewMode, int32_t layout) {
  // Arrangement 0 has no case of its own and reaches the default branch, a single 640 x 480 cell.
  const int32_t arrangement = (viewMode == 0 && layout >= 1 && layout <= 6) ? layout : 0;
  return screenType == 1 ? Type1(arrangement) : Type0(arrangement);
}

// The counts must match what Type0 and Type1 fill. Layouts 5 and 6 show item 16 in addition, while
// in layout 4 item 16 is an ordinary small cell.
int32_t CellsOfLayout(int32_t layout) {
  switch (layout) {
    case 2: return 4;
    case 3: return 9;
    case 4: return 16;
    case 5: return 5;
    case 6: return 12;
    default: return 1;
  }
}

}  // namespace tuvo::viewer
