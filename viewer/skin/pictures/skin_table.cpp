#include "viewer/skin/pictures/skin_table.h"

#include <algorithm>
#include <stdexcept>

namespace tuvo::viewer::skin {

// Sizes are those the panels place the buttons at (a button takes its
// picture's size); pictures stretched over a control have the size of the
// control that shows them most.
const std::vector<SkinRow>& SkinRows() {
  static const std::vector<SkinRow> rows = {
      // the program's icon
      {128, "X", 32, 32, Look::kIcon},
      // page Auto; camera control's entry-mode, confirm and clear buttons
      {514, "DNOP", 100, 42, Look::kLight},
      // cancel and close buttons, the login's keypad button
      {518, "NP", 74, 42, Look::kLight},
      // camera functions (focus, iris, pan, night, sequence, wiper, outputs, program)
      {520, "DNP", 74, 35, Look::kDark},
      // layout buttons
      {523, "DNOP", 100, 35, Look::kDark, Glyph::kGrid, 1},
      {527, "DNOP", 100, 35, Look::kDark, Glyph::kGrid, 6},
      {531, "DNOP", 100, 35, Look::kDark, Glyph::kGrid, 4},
      {535, "DNOP", 100, 35, Look::kDark, Glyph::kGrid, 2},
      {539, "DNOP", 100, 35, Look::kDark, Glyph::kGrid, 5},
      {543, "DNOP", 100, 35, Look::kDark, Glyph::kGrid, 3},
      // event list: first / last, next row, previous row
      {547, "DNP", 82, 29, Look::kDark},
      {550, "DNP", 82, 29, Look::kDark, Glyph::kDown},
      {553, "DNP", 82, 29, Look::kDark, Glyph::kUp},
      // mute
      {556, "DNOP", 42, 35, Look::kDark, Glyph::kSpeaker},
      // page panel: first / last (pressed face at 566), next page, previous page
      {560, "DNO", 100, 42, Look::kDark},
      {563, "DNP", 100, 42, Look::kDark, Glyph::kPageNext},
      {566, "P", 100, 42, Look::kDark},
      {567, "DNP", 100, 42, Look::kDark, Glyph::kPagePrev},
      // playback: pause, play, reverse play
      {570, "DNOP", 148, 42, Look::kDark, Glyph::kPause},
      {574, "DNOP", 152, 42, Look::kDark, Glyph::kPlay},
      {578, "DNOP", 152, 42, Look::kDark, Glyph::kReverse},
      // emergency recording: record, stop
      {582, "DNOP", 100, 42, Look::kRecord, Glyph::kRecord},
      {586, "DNOP", 100, 42, Look::kDark, Glyph::kStop},
      // OK, search, export, still picture
      {590, "DNOP", 148, 42, Look::kLight},
      // event list: lists and camera change / search / alarm playback
      {594, "DNP", 100, 35, Look::kLight},
      {597, "DNP", 100, 35, Look::kAccent},
      {600, "DNP", 100, 35, Look::kWarm},
      // option buttons of the keypad and the search dialog
      {603, "DNOP", 74, 35, Look::kDark},
      // previous and next: span (playback) and preset position (camera control)
      {607, "DNP", 74, 42, Look::kDark, Glyph::kSpanPrev},
      {610, "DNP", 74, 42, Look::kDark, Glyph::kSpanNext},
      // span choice
      {613, "DNOP", 100, 35, Look::kLight},
      // export points IN and OUT
      {617, "DNP", 74, 35, Look::kDark},
      // step and reverse step
      {620, "DNOP", 74, 42, Look::kDark, Glyph::kStep},
      {624, "DNOP", 74, 42, Look::kDark, Glyph::kRestep},
      // digits 0 to 9 (keypad and preset positions)
      {628, "DNP", 74, 42, Look::kDark, Glyph::kDigit, 0},
      {631, "DNP", 74, 42, Look::kDark, Glyph::kDigit, 1},
      {634, "DNP", 74, 42, Look::kDark, Glyph::kDigit, 2},
      {637, "DNP", 74, 42, Look::kDark, Glyph::kDigit, 3},
      {640, "DNP", 74, 42, Look::kDark, Glyph::kDigit, 4},
      {643, "DNP", 74, 42, Look::kDark, Glyph::kDigit, 5},
      {646, "DNP", 74, 42, Look::kDark, Glyph::kDigit, 6},
      {649, "DNP", 74, 42, Look::kDark, Glyph::kDigit, 7},
      {652, "DNP", 74, 42, Look::kDark, Glyph::kDigit, 8},
      {655, "DNP", 74, 42, Look::kDark, Glyph::kDigit, 9},
      // playback opening; touch control and home
      {662, "DNOP", 100, 52, Look::kLight},
      {666, "DNOP", 100, 52, Look::kLight},
      // sliders: time and speed channel, volume channel, thumbs
      {670, "X", 306, 29, Look::kChannel},
      {671, "X", 149, 29, Look::kChannel},
      {672, "X", 14, 29, Look::kThumbDisabled},
      {673, "X", 14, 29, Look::kThumb},
      // main window backgrounds: camera control, keypad, live, playback; search dialog
      {683, "X", 1024, 768, Look::kScreenCamCtrl},
      {684, "X", 440, 454, Look::kDialog},
      {685, "X", 1024, 768, Look::kScreenLive},
      {686, "X", 1024, 768, Look::kScreenPlayback},
      {687, "X", 400, 358, Look::kDialog},
      // title bar: title / alarm, view modes (camera control, live, playback), small buttons
      {688, "DNOBP", 373, 31, Look::kTitle},
      {693, "DNOP", 110, 35, Look::kMode},
      {697, "DNOP", 110, 35, Look::kMode},
      {701, "DNOP", 110, 35, Look::kMode},
      {709, "DNOP", 36, 31, Look::kDark},
      // display fields
      {713, "X", 86, 15, Look::kWell},
      {714, "X", 86, 15, Look::kWell},
      {716, "X", 58, 15, Look::kWell},
      {717, "X", 150, 15, Look::kWell},
      // title bar: error indicator
      {718, "DNOBP", 74, 31, Look::kError},
      // error list dialog; message fields
      {804, "X", 800, 420, Look::kDialog},
      {808, "X", 350, 217, Look::kMessage},
      {812, "X", 500, 250, Look::kBannerJa},
      {813, "X", 500, 250, Look::kBannerEn},
      {814, "X", 88, 15, Look::kLabel},
      {816, "X", 350, 217, Look::kMessageWarn},
      // audio send: as wide as the gap before the volume label
      {817, "DNOP", 54, 35, Look::kDark, Glyph::kMicrophone},
      {821, "X", 67, 80, Look::kBrand},
      {822, "X", 32, 38, Look::kBrandSmall},
      // title bar: alarm priority
      {823, "DNOP", 53, 31, Look::kDark, Glyph::kPriority},
  };
  return rows;
}

namespace {

Role RoleOf(char letter) {
  switch (letter) {
    case 'D':
      return Role::kDisabled;
    case 'N':
      return Role::kNormal;
    case 'O':
      return Role::kOn;
    case 'B':
      return Role::kBlink;
    case 'P':
      return Role::kPressed;
    case 'X':
      return Role::kPicture;
    default:
      throw std::logic_error(std::string("skin table: unknown role letter ") + letter);
  }
}

}  // namespace

std::vector<SkinPicture> SkinPictures() {
  std::vector<SkinPicture> out;
  for (const SkinRow& row : SkinRows()) {
    int id = row.first;
    for (const char* r = row.roles; *r != '\0'; ++r, ++id) {
      out.push_back({id, RoleOf(*r), row.width, row.height, row.look, row.glyph, row.param});
    }
  }
  std::sort(out.begin(), out.end(), [](const SkinPicture& a, const SkinPicture& b) { return a.id < b.id; });
  for (size_t i = 1; i < out.size(); ++i) {
    if (out[i].id == out[i - 1].id)
      throw std::logic_error("skin table: id " + std::to_string(out[i].id) + " twice");
  }
  return out;
}

const SkinPicture* FindPicture(const std::vector<SkinPicture>& pictures, int id) {
  const auto it = std::lower_bound(pictures.begin(), pictures.end(), id,
                                   [](const SkinPicture& p, int v) { return p.id < v; });
  return it != pictures.end() && it->id == id ? &*it : nullptr;
}

}  // namespace tuvo::viewer::skin
