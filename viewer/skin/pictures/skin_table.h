#pragma once
// The viewer's skin as a table: every bitmap id the panels, dialogs and the
// main window ask for, with its size, its role within its button's run, the
// look of its face and the glyph that carries the meaning of a button
// without a caption. skin_painter.cpp draws a row; make_skin writes them all.
#include <string>
#include <vector>

namespace tuvo::viewer::skin {

// The role of one picture of a button's run.
enum class Role { kDisabled, kNormal, kOn, kBlink, kPressed, kPicture };

// The look of a run (colours of its faces) or of a picture.
enum class Look {
  kDark,    // dark face, light caption or glyph
  kLight,   // light face for the runs whose captions are dark
  kAccent,  // light face in the search colour
  kWarm,    // light face in the alarm-playback colour
  kMode,    // the title bar's view-mode buttons
  kTitle,   // the title bar's title / alarm button
  kError,   // the title bar's error indicator
  kRecord,  // record: a red mark, lit red while recording
  // pictures
  kScreenLive,
  kScreenCamCtrl,
  kScreenPlayback,
  kDialog,  // the stretched background of a dialog
  kMessage,
  kMessageWarn,
  kBannerJa,
  kBannerEn,
  kWell,   // a display field (dark, for the green and yellow texts)
  kLabel,  // the plate behind the login dialog's white labels
  kChannel,
  kThumb,
  kThumbDisabled,
  kBrand,
  kBrandSmall,
  kIcon,  // the program's icon (the window and the minimised viewer)
};

enum class Glyph {
  kNone,
  kDigit,  // param: the digit
  kGrid,   // param: the layout (1 one cell, 2 four, 3 nine, 4 sixteen, 5 five+1, 6 twelve+1)
  kUp,
  kDown,  // list rows
  kPagePrev,
  kPageNext,
  kPlay,
  kReverse,
  kPause,
  kStep,
  kRestep,
  kSpanPrev,
  kSpanNext,  // |◀ and ▶| (span and preset position)
  kRecord,
  kStop,
  kSpeaker,     // on face: muted
  kMicrophone,  // on face: sending
  kPriority,    // alarm priority
};

// One row: consecutive ids from `first`, one per letter of `roles`
// (D disabled, N normal, O on, B blink, P pressed, X a picture).
struct SkinRow {
  int first;
  const char* roles;
  int width, height;
  Look look;
  Glyph glyph = Glyph::kNone;
  int param = 0;
};

// One picture of the skin, as the rows expand.
struct SkinPicture {
  int id;
  Role role;
  int width, height;
  Look look;
  Glyph glyph;
  int param;
};

const std::vector<SkinRow>& SkinRows();
// Every picture of every row, by id; an id appears once.
std::vector<SkinPicture> SkinPictures();
// The picture of `id`, or nullptr.
const SkinPicture* FindPicture(const std::vector<SkinPicture>& pictures, int id);

}  // namespace tuvo::viewer::skin
