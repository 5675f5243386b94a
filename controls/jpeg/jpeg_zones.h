#pragma once
// The zones of the camera-control guide: the view is a grid of 16 columns
// and 12 rows, and each zone a box of whole cells. The guide marks light the
// zone under a press and the mouse camera control acts on it; both test the
// boxes in an order of their own.
#include <cstdint>
#include <initializer_list>

namespace tuvo::controls {

// Cell size of a window: 1/16 of its width and 1/12 of its height, as
// 32-bit floats.
inline float CellWidth(int windowWidth) { return static_cast<float>(windowWidth) * 0.0625f; }
inline float CellHeight(int windowHeight) { return static_cast<float>(windowHeight) * 0.083333336f; }

struct ZoneBox {
  int32_t zone;
  int c0, c1, r0, r1;  // columns and rows, borders included
};

// The first box of `boxes` that holds (x, y), with the cell size truncated
// to whole pixels; 0 when none does.
inline int32_t FirstZone(std::initializer_list<ZoneBox> boxes, int x, int y, float cellWidth, float cellHeight) {
  const int cw = static_cast<int>(cellWidth);
  const int ch = static_cast<int>(cellHeight);
  for (const ZoneBox& b : boxes) {
    if (b.c0 * cw <= x && x <= b.c1 * cw && b.r0 * ch <= y && y <= b.r1 * ch) return b.zone;
  }
  return 0;
}

// Boxes of the guide modes.
inline constexpr ZoneBox kZone1Mode1{1, 0, 14, 0, 12};
inline constexpr ZoneBox kZone2Mode1{2, 14, 16, 1, 11};
inline constexpr ZoneBox kArrowsMode2[] = {{3, 7, 9, 0, 2},     {4, 7, 9, 10, 12},  {5, 0, 2, 5, 7},
                                           {6, 14, 16, 5, 7},   {7, 14, 16, 0, 2},  {8, 14, 16, 10, 12}};
inline constexpr ZoneBox kArrowsMode3[] = {{3, 6, 8, 0, 2},     {4, 6, 8, 10, 12},  {5, 0, 2, 5, 7},
                                           {6, 12, 14, 5, 7},   {7, 14, 16, 0, 2},  {8, 14, 16, 10, 12}};
inline constexpr ZoneBox kZone1Mode3{1, 0, 14, 0, 12};
inline constexpr ZoneBox kZone2Mode3{2, 14, 16, 2, 10};

inline int32_t ArrowZone(int32_t mode, int x, int y, float cw, float ch) {
  const ZoneBox* a = mode == 2 ? kArrowsMode2 : kArrowsMode3;
  return FirstZone({a[0], a[1], a[2], a[3], a[4], a[5]}, x, y, cw, ch);
}

}  // namespace tuvo::controls
