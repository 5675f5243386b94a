/*
 * Turns clicks and slider releases into calls on the playback manager, and shows the state and
 * time it is given through SetPlayState, SetPlayTime and SetSpan. A click on play or pause lights
 * nothing by itself; the buttons change when SetPlayState is called. SetPlayTime keeps the last
 * shown position, which SetExptPoint then takes as the IN or OUT point. The export buttons depend
 * on the right, the export state and the pause together, so methods that change one of these go
 * through SetExptState afterwards. Until SetPortLink has supplied a manager, clicks are logged but
 * have no other effect.
 */
#include "viewer/panels/play_ope_dlg.h"

#include "viewer/panels/panel_util.h"

namespace tuvo::viewer {
namespace {

// Indexed by slider position, left to right from slowest to fastest. The codes do not rise with
// speed: 1 is normal speed, 2 to 4 are faster and 5 to 7 slower. SetPlayState searches this table
// backwards, so the codes must stay distinct and in step with kSpeedLabels.
constexpr int32_t kSpeedCodes[7] = {7, 6, 5, 1, 2, 3, 4};
const char* const kSpeedLabels[7] = {"1/8", "1/4", "1/2", "x 1", "x 2", "x 4", "x 8"};

}  // namespace

int32_t CVPlayOpeDlg::GetSpeedFromPos(int32_t position) {
  return position >= 0 && position <= 6 ? kSpeedCodes[position] : 0;
}

// Picks the code by how many whole minutes into the span the release lies, not by how far the
// slider was moved. With 1859 seconds the result is 30 minutes and code 11, with 1860 it is 31
// minutes and code 7, and from 7260 seconds, 121 minutes, it is code 3.
int32_t CVPlayOpeDlg::SeekCodeFor(int32_t seconds) {
  // Whole minutes, rounded at half a second as the time span is.
  const int32_t minutes = static_cast<int32_t>((seconds + 0.5) / 60.0);
  return minutes > 120 ? 3 : minutes > 30 ? 7 : 11;
}

void CVPlayOpeDlg::OnCreate() {
  const Rgb3 dark{15, 15, 15}, grey{106, 106, 106}, white{255, 255, 255}, green{21, 215, 112};
  auto skin = [&](int type, std::array<int, 5> bitmaps, Rgb3 colour) {
    return BtnSkin{type, bitmaps, colour, colour, grey};
  };
  MakeButton(m_BtnSelTimeOpen, *this, 1366, desk::Rect::FromSize(26, 22, 100, 52), skin(2, Four(662), dark));
  MakeButton(m_BtnNowTimeOpen, *this, 1356, desk::Rect::FromSize(238, 22, 100, 52), skin(2, Four(662), dark));
  MakeButton(m_BtnSpanMinute, *this, 1369, desk::Rect::FromSize(26, 90, 100, 35), skin(0, Four(613), dark));
  MakeButton(m_BtnSpanHour, *this, 1368, desk::Rect::FromSize(132, 90, 100, 35), skin(0, Four(613), dark));
  MakeButton(m_BtnSpanDay, *this, 1367, desk::Rect::FromSize(238, 90, 100, 35), skin(0, Four(613), dark));
  // The span buttons share their pictures with the camera control's
  // position buttons (74 x 42), and a button takes its picture's size.
  MakeButton(m_BtnPrev, *this, 1362, desk::Rect::FromSize(26, 137, 74, 42), BtnSkin{2, NoOn(607)});
  MakeButton(m_BtnNext, *this, 1355, desk::Rect::FromSize(264, 137, 74, 42), BtnSkin{2, NoOn(610)});
  MakeButton(m_BtnReplay, *this, 1363, desk::Rect::FromSize(26, 341, 152, 42), BtnSkin{0, Four(578)});
  MakeButton(m_BtnPlay, *this, 1361, desk::Rect::FromSize(186, 341, 152, 42), BtnSkin{0, Four(574)});
  MakeButton(m_BtnRestep, *this, 1364, desk::Rect::FromSize(26, 390, 74, 42), BtnSkin{2, Four(624)});
  MakeButton(m_BtnPause, *this, 1360, desk::Rect::FromSize(108, 390, 148, 42), BtnSkin{0, Four(570)});
  MakeButton(m_BtnStep, *this, 1371, desk::Rect::FromSize(264, 390, 74, 42), BtnSkin{2, Four(620)});
  MakeButton(m_BtnIn, *this, 1353, desk::Rect::FromSize(26, 469, 74, 35), skin(2, NoOn(617), white));
  MakeButton(m_BtnOut, *this, 1359, desk::Rect::FromSize(264, 469, 74, 35), skin(2, NoOn(617), white));
  MakeButton(m_BtnAVI, *this, 1351, desk::Rect::FromSize(108, 550, 148, 42), skin(2, Four(590), dark));
  // Lies on the same rectangle as the export button and starts hidden. SetExptState shows one of
  // the two at a time.
  MakeButton(m_BtnAviCancel, *this, 1357, desk::Rect::FromSize(108, 550, 148, 42), skin(2, Four(590), dark), {},
             false);
  MakeButton(m_BtnStill, *this, 1372, desk::Rect::FromSize(108, 604, 148, 42), skin(2, Four(590), dark));

  m_SliderTime.Create(this, desk::Rect{}, this, 421, 670, 673, 672);
  m_SliderTime.Move(desk::Rect::FromSize(29, 205, 306, 29));
  // One hour until SetSpan gives the range of the chosen span. The slider counts in seconds from
  // the span's start.
  m_SliderTime.SetRange(0, 3600);
  m_SliderTime.SetPos(0);
  m_SliderSpeed.Create(this, desk::Rect{}, this, 422, 670, 673, 672);
  m_SliderSpeed.Move(desk::Rect::FromSize(29, 283, 306, 29));
  // The range must match the indexes of kSpeedCodes; position 3 is normal speed.
  m_SliderSpeed.SetRange(0, 6);
  m_SliderSpeed.SetPos(3);
  m_Track1.Create(this, desk::Rect{}, 1374, false);
  m_Track2.Create(this, desk::Rect{}, 1373, false);

  m_StcPlaySpanGp.Create(this, desk::Rect::FromSize(138, 22, 88, 15), 1377, false);
  MakeStatic(m_StcCamLa, *this, 1760, desk::Rect::FromSize(138, 29, 88, 15), {0, 0, 0});
  MakeStatic(m_StcCam, *this, 1763, desk::Rect::FromSize(139, 51, 86, 15), green, 714);
  MakeStatic(m_StcDate, *this, 1388, desk::Rect::FromSize(138, 145, 88, 20), green, 714);
  m_StcDate.SetTextFont("Arial", 11, 2);
  MakeStatic(m_StcPlayTime, *this, 1392, desk::Rect::FromSize(138, 180, 88, 20), green, 714);
  m_StcPlayTime.SetTextFont("Arial", 12, 2);
  MakeStatic(m_StcSpanStart, *this, 1379, desk::Rect::FromSize(30, 183, 58, 15), white, 716);
  m_StcSpanStart.SetTextFont("Arial", 11, 2);
  MakeStatic(m_StcSpanEnd, *this, 1378, desk::Rect::FromSize(276, 183, 58, 15), white, 716);
  m_StcSpanEnd.SetTextFont("Arial", 11, 2);
  const int scaleIds[7] = {1387, 1386, 1385, 1380, 1381, 1382, 1383};
  for (int i = 0; i < 7; ++i) {
    MakeStatic(m_StcScale[i], *this, scaleIds[i], desk::Rect::FromSize(32 + 45 * i, 261, 30, 15), white);
  }
  MakeStatic(m_StcSpeed, *this, 1384, desk::Rect::FromSize(139, 319, 86, 15), green, 714);
  MakeStatic(m_StcSaveGp, *this, 1391, desk::Rect::FromSize(138, 469, 88, 15), {0, 0, 0});
  MakeStatic(m_StcIn, *this, 1375, desk::Rect::FromSize(29, 512, 150, 15), green, 716);
  MakeStatic(m_StcOut, *this, 1376, desk::Rect::FromSize(184, 512, 150, 15), green, 716);
  m_Progress.Create(this, desk::Rect::FromSize(29, 528, 306, 15), 1754, true);
  m_Progress.SetTextColor(desk::Rgb(210, 210, 210));
  m_Progress.SetBackColor(desk::Rgb(45, 55, 52));
  m_Progress.SetStartColor(desk::Rgb(20, 150, 72));
  m_Progress.SetEndColor(desk::Rgb(20, 150, 72));
  m_Progress.SetRange(0, 100);
  m_Progress.SetPos(0);
}

// A null manager is refused and the previous one stays in use. The panel keeps a plain pointer
// here, so the manager must outlive its use by the panel.
int32_t CVPlayOpeDlg::SetPortLink(PlayPort* manager) {
  if (manager == nullptr) return -1;
  play_ = manager;
  return 0;
}

int32_t CVPlayOpeDlg::SetComponentText() {
  // Each row fills either label or button and leaves the other null. The member name is also the
  // last part of the text's key, so renaming it here changes which text is looked up.
  const struct {
    CKColorStatic* label;
    CKColorBtn* button;
    const char* member;
  } texts[] = {{&m_StcPlaySpanGp, nullptr, "m_StcPlaySpanGp"}, {&m_StcCamLa, nullptr, "m_StcCamLa"},
               {&m_StcCam, nullptr, "m_StcCam"},               {nullptr, &m_BtnSelTimeOpen, "m_BtnSelTimeOpen"},
               {nullptr, &m_BtnNowTimeOpen, "m_BtnNowTimeOpen"}, {nullptr, &m_BtnSpanMinute, "m_BtnSpanMinute"},
               {nullptr, &m_BtnSpanHour, "m_BtnSpanHour"},     {nullptr, &m_BtnSpanDay, "m_BtnSpanDay"},
               {&m_StcSaveGp, nullptr, "m_StcSaveGp"},         {nullptr, &m_BtnIn, "m_BtnIn"},
               {nullptr, &m_BtnOut, "m_BtnOut"},               {nullptr, &m_BtnAviCancel, "m_BtnAviCancel"},
               {nullptr, &m_BtnAVI, "m_BtnAVI"},               {nullptr, &m_BtnStill, "m_BtnStill"}};
  for (const auto& t : texts) {
    const std::string text = Component(std::string("CVPlayOpeDlg/") + t.member);
    if (t.label != nullptr) t.label->SetText(text, 1);
    if (t.button != nullptr) t.button->SetCaption(text);
  }
  for (CKColorStatic* s : {&m_StcIn, &m_StcOut, &m_StcPlayTime, &m_StcSpanEnd, &m_StcSpanStart}) {
    s->SetText(kNoValue, 1);
  }
  const char* scale[7] = {"1/8", "1/4", "1/2", "1", "2", "4", "8"};
  for (int i = 0; i < 7; ++i) m_StcScale[i].SetText(scale[i], 1);
  m_StcSpeed.SetText("x1", 1);
  return 0;
}

int32_t CVPlayOpeDlg::SetSpan(int32_t spanType, const DateTimeValue& start, const DateTimeValue& end) {
  // Slider lengths in seconds by span type: 1 is a day, 2 an hour and 3 ten minutes. Entry 0 is a
  // filler that the range check below keeps from being used.
  const int32_t maxima[4] = {0, 86400, 3600, 600};
  // Another span type leaves the buttons and the slider range as they were, while the start and
  // end labels are still updated.
  if (spanType >= 1 && spanType <= 3) {
    m_BtnSpanDay.SetState(spanType == 1);
    m_BtnSpanHour.SetState(spanType == 2);
    m_BtnSpanMinute.SetState(spanType == 3);
    m_SliderTime.SetRange(0, maxima[spanType]);
  }
  // The labels are shown as a pair: if one end is invalid, both fall back to the placeholder.
  const bool both = start.IsValid() && end.IsValid();
  m_StcSpanStart.SetText(both ? FormatTime(start, "%H:%M") : kNoValue, 1);
  m_StcSpanEnd.SetText(both ? FormatTime(end, "%H:%M") : kNoValue, 1);
  return 0;
}

// Moves the slider to the distance between position and span start, and remembers the position for
// SetExptPoint.
int32_t CVPlayOpeDlg::SetPlayTime(const DateTimeValue& position, const DateTimeValue& start, const DateTimeValue&) {
  if (dragging_ == 1) return 0;  // the operator's drag wins over the manager's reports
  if (!position.IsValid() || !start.IsValid()) {
    for (CKColorStatic* s : {&m_StcDate, &m_StcPlayTime, &m_StcSpanEnd, &m_StcSpanStart}) s->SetText(kNoValue, 1);
    m_SliderTime.SetPos(0);
    // Without a shown position SetExptPoint does nothing, so no export point can be taken from a
    // stale time.
    shownPlayTime_ = {};
    return 0;
  }
  const int64_t seconds = position.EpochSeconds() - start.EpochSeconds();
  int32_t minimum = 0, maximum = 0;
  m_SliderTime.GetRange(minimum, maximum);
  // A position beyond the slider's range leaves the slider where it is, but the date and time
  // labels still follow it. In an hour span from 14:00:00, 14:30:00 gives 1800, while 15:00:01
  // gives 3601 and does not move it.
  if (seconds <= maximum) m_SliderTime.SetPos(static_cast<int32_t>(seconds));
  const std::string date = FormatTime(position, "%Y/%m/%d");
  if (date != m_StcDate.ShownText()) m_StcDate.SetText(date, 1);
  m_StcPlayTime.SetText(FormatTime(position, "%H:%M:%S"), 1);
  // Playback stops by itself when it reaches the present.
  if (position.EpochSeconds() > NowLocal().EpochSeconds() && play_ != nullptr) play_->Pause();
  shownPlayTime_ = position;
  return 0;
}

// State 2 is paused and state 1 is playing, with direction 1 forward and -1 backward. For other
// states neither play button is lit.
int32_t CVPlayOpeDlg::SetPlayState(int32_t state, int32_t speedCode, int32_t direction) {
  // A speed code that is not in the table shows as normal speed.
  int position = 3;
  for (int i = 0; i < 7; ++i) {
    if (kSpeedCodes[i] == speedCode) position = i;
  }
  m_SliderSpeed.SetPos(position);
  m_StcSpeed.SetText(kSpeedLabels[position], 1);
  if (state == 2) {
    m_BtnPause.SetState(1);
    for (CKColorBtn* b : {&m_BtnPlay, &m_BtnReplay, &m_BtnStep, &m_BtnRestep}) b->SetState(0);
    m_BtnStill.Enable(true);
    // Must be set before SetExptState, which reads it to decide whether the export buttons may be
    // enabled. Passing the current export state again keeps that state and just works out the
    // buttons anew.
    paused_ = 1;
    SetExptState(exportState_, 0);
    return 0;
  }
  m_BtnPlay.SetState(state == 1 && direction == 1);
  m_BtnReplay.SetState(state == 1 && direction == -1);
  for (CKColorBtn* b : {&m_BtnPause, &m_BtnStep, &m_BtnRestep}) b->SetState(0);
  m_BtnStill.Enable(false);
  paused_ = 0;
  // The lock turns off IN, OUT and export start while leaving the export state, and the cancel
  // button of a running export, as they are.
  SetExptState(exportState_, 1);
  return 0;
}

int32_t CVPlayOpeDlg::SetMtCh(int32_t camera) {
  m_StcCam.SetText(camera == 0 ? kNoValue : std::to_string(camera), 1);
  return 0;
}

// Stores the export right and then treats the panel as not paused, so IN, OUT and export start
// stay disabled until SetPlayState reports a pause. A right of 0 also drops the export state to 0.
// Granting the right again does not raise it, so SetExptState must be called with a higher state
// before IN can be used.
int32_t CVPlayOpeDlg::EnableExpt(int32_t right) {
  if (right != 1) {
    for (CKColorBtn* b : {&m_BtnIn, &m_BtnOut, &m_BtnAVI, &m_BtnAviCancel}) b->Enable(false);
    m_BtnAVI.Show(true);
    m_BtnAviCancel.Show(false);
    m_Progress.SetPos(0);
    m_StcIn.SetText(kNoValue, 1);
    m_StcOut.SetText(kNoValue, 1);
  }
  exportEnabled_ = right;
  paused_ = 0;
  SetExptState(exportState_, 0);
  return 0;
}

// The states are 0 for unavailable, 1 for no point set, 2 for one point set, 3 for both set and 4
// for exporting. Out-of-range states, and any state without the export right, become 0. Going to 0
// or 1 erases both points, while 3 and 4 keep them.
int32_t CVPlayOpeDlg::SetExptState(int32_t state, int32_t lock) {
  if (exportEnabled_ == 0 || state < 0 || state > 4) state = 0;
  auto clearIn = [&] {
    m_StcIn.SetText(kNoValue, 1);
    inTime_ = {};
  };
  auto clearOut = [&] {
    m_StcOut.SetText(kNoValue, 1);
    outTime_ = {};
  };
  const bool exporting = state == 4;
  m_BtnIn.Enable(state >= 1 && state <= 3);
  m_BtnOut.Enable(state == 2 || state == 3);
  m_BtnAVI.Enable(state == 3);
  m_BtnAVI.Show(!exporting);
  m_BtnAviCancel.Enable(exporting);
  m_BtnAviCancel.Show(exporting);
  if (!exporting) m_Progress.SetPos(0);
  if (state <= 1) clearIn(), clearOut();
  // Callers must store or clear the points before asking for state 2, because this test decides
  // from them which one survives. If IN is set, OUT is cleared.
  if (state == 2 && outTime_.IsValid() && !inTime_.IsValid()) {
    // Only the OUT point is set: it stays, IN is what remains to set.
  } else if (state == 2) {
    clearOut();
  }
  // Export points and the export start are available only while paused.
  if (lock == 1 || paused_ == 0) {
    m_BtnIn.Enable(false);
    m_BtnOut.Enable(false);
    m_BtnAVI.Enable(false);
  }
  exportState_ = state;
  return 0;
}

int32_t CVPlayOpeDlg::SetExptProgress(int32_t progress) {
  if (progress < 0 || progress > 100) return 0;
  // The first valid progress report is what moves the panel into the exporting state and brings up
  // the cancel button; the click that starts the export does not do so.
  if (exportState_ != 4) SetExptState(4, 0);
  m_Progress.SetPos(progress);
  return 0;
}

// With 0 it opens at the present less the manager's offset in seconds; otherwise it asks for a
// time on the keypad, starting from the last one chosen. A keypad result of 2 or an invalid time
// opens nothing and returns 0, leaving the remembered time alone.
int32_t CVPlayOpeDlg::OpenPlayStream(int32_t selected) {
  if (play_ == nullptr) return -1;
  const int32_t offset = play_->GetNowPlayOffset();
  if (selected == 0) return play_->OpenPlayStream(AddSeconds(NowLocal(), -offset), 0);
  if (main_ == nullptr) return -1;
  int32_t number = 0;
  std::string text;
  DateTimeValue t = selectedTime_;
  if (main_->ShowSoftKyeBoard(2, &number, &text, &t) == 2) return 0;
  if (!t.IsValid()) return 0;
  // The present once the keypad has closed: the operator took a while, and
  // the keypad's own "now" is later than the present was when it opened.
  const DateTimeValue latest = AddSeconds(NowLocal(), -offset);
  // A time later than playback can offer is pulled back. With an offset of 30 at 12:00:00, an
  // entry of 12:05:00 opens at 11:59:30, and that is also what the keypad starts from next time.
  if (t.EpochSeconds() > latest.EpochSeconds()) t = latest;
  selectedTime_ = t;
  main_->UpdateWindows(1);
  return play_->OpenPlayStream(t, number);
}

void CVPlayOpeDlg::ShowPoint(CKColorStatic& label, const DateTimeValue& time, int alignment) {
  label.SetText(FormatTime(time, "%Y/%m/%d %H:%M:%S"), alignment);
}

// Marks the shown position as IN (1) or OUT (otherwise). The first point is stored as it is; the
// second is checked against it, so the points can be set in either order. A pair ends up between
// 10 seconds and the maximum length apart.
int32_t CVPlayOpeDlg::SetExptPoint(int32_t in) {
  if (!shownPlayTime_.IsValid()) return 0;
  const DateTimeValue t = shownPlayTime_;
  const int64_t now = t.EpochSeconds();
  constexpr int64_t kMinimum = 10;
  int64_t maxMinutes = main_ != nullptr ? main_->GetExportMaxTime() : 10;
  // The maximum length is held to 10 to 60 minutes, whatever the setting says, and is 10 without a
  // main window.
  maxMinutes = maxMinutes < 10 ? 10 : maxMinutes > 60 ? 60 : maxMinutes;
  const int64_t maximum = maxMinutes * 60;
  // Drops the point being marked, including an earlier value of it, and keeps the opposite one.
  // The point is cleared before SetExptState runs, since state 2 looks at which point is left.
  auto refuse = [&](CKColorStatic& label, DateTimeValue& point, const char* key) {
    point = {};
    label.SetText(kNoValue, 1);
    SetExptState(2, 0);
    if (main_ != nullptr) main_->ShowMessage(0, kOperateKey + key, 0, 0);
  };
  if (in == 1) {
    if (!outTime_.IsValid()) {
      inTime_ = t;
      ShowPoint(m_StcIn, t, 0);
      SetExptState(2, 0);
      return 0;
    }
    const int64_t out = outTime_.EpochSeconds();
    if (out < now) return refuse(m_StcIn, inTime_, "export/lower"), 0;
    if (out - maximum > now) return refuse(m_StcIn, inTime_, "export/upper"), 0;
    // An IN too close to OUT is moved back rather than refused. With OUT at 12:00:00 and a 10
    // minute maximum, 11:59:55 becomes 11:59:50, 11:50:00 is kept and 11:49:59 is refused.
    inTime_ = out - kMinimum < now ? AddSeconds(outTime_, -kMinimum) : t;
  } else {
    if (!inTime_.IsValid()) {
      outTime_ = t;
      ShowPoint(m_StcOut, t, 2);
      SetExptState(2, 0);
      return 0;
    }
    const int64_t start = inTime_.EpochSeconds();
    if (start > now) return refuse(m_StcOut, outTime_, "export/lower"), 0;
    if (start + maximum < now) return refuse(m_StcOut, outTime_, "export/upper"), 0;
    // The mirror case: an OUT less than 10 seconds after IN is moved later, so it may lie past the
    // position shown.
    outTime_ = start + kMinimum > now ? AddSeconds(inTime_, kMinimum) : t;
  }
  ShowPoint(m_StcIn, inTime_, 0);
  ShowPoint(m_StcOut, outTime_, 2);
  SetExptState(3, 0);
  return 0;
}

// Asks the manager afresh, so a drag is measured from the current span. Without a manager the
// default time value is returned.
DateTimeValue CVPlayOpeDlg::SpanStart() const {
  DateTimeValue start, end;
  if (play_ != nullptr) play_->GetPlaySpan(start, end);
  return start;
}

intptr_t CVPlayOpeDlg::OnBtnDown(desk::WindowHandle handle) {
  if (handle == 0) return 0;
  const struct {
    CKColorBtn* button;
    const char* member;
  } named[] = {{&m_BtnSelTimeOpen, "m_BtnSelTimeOpen"}, {&m_BtnNowTimeOpen, "m_BtnNowTimeOpen"},
               {&m_BtnPrev, "m_BtnPrev"},               {&m_BtnNext, "m_BtnNext"},
               {&m_BtnSpanDay, "m_BtnSpanDay"},         {&m_BtnSpanHour, "m_BtnSpanHour"},
               {&m_BtnSpanMinute, "m_BtnSpanMinute"},   {&m_BtnPlay, "m_BtnPlay"},
               {&m_BtnReplay, "m_BtnReplay"},           {&m_BtnPause, "m_BtnPause"},
               {&m_BtnStep, "m_BtnStep"},               {&m_BtnRestep, "m_BtnRestep"},
               {&m_BtnStill, "m_BtnStill"},             {&m_BtnIn, "m_BtnIn"},
               {&m_BtnOut, "m_BtnOut"},                 {&m_BtnAVI, "m_BtnAVI"},
               {&m_BtnAviCancel, "m_BtnAviCancel"}};
  // The click is logged before the manager is checked, so it leaves a trace even when nothing can
  // be done with it.
  CKColorBtn* b = nullptr;
  for (const auto& n : named) {
    if (n.button->Handle() == handle) {
      b = n.button;
      Operation(std::string("CLICK     CVPlayOpeDlg::") + n.member);
      break;
    }
  }
  if (b == nullptr || play_ == nullptr) return 0;
  // Play in either direction starts at the speed the slider shows now.
  const int32_t speed = GetSpeedFromPos(m_SliderSpeed.GetPos());
  if (b == &m_BtnSelTimeOpen) OpenPlayStream(1);
  if (b == &m_BtnNowTimeOpen) OpenPlayStream(0);
  if (b == &m_BtnPrev) play_->SlidePlaySpan(-1, 1);
  if (b == &m_BtnNext) play_->SlidePlaySpan(1, 1);
  if (b == &m_BtnSpanDay) play_->ChangePlaySpanAbsolute(1);
  if (b == &m_BtnSpanHour) play_->ChangePlaySpanAbsolute(2);
  if (b == &m_BtnSpanMinute) play_->ChangePlaySpanAbsolute(3);
  if (b == &m_BtnPlay) play_->Play(1, speed);
  if (b == &m_BtnReplay) play_->Play(-1, speed);
  if (b == &m_BtnPause) play_->Pause();
  if (b == &m_BtnStep) play_->Step(1);
  if (b == &m_BtnRestep) play_->Step(-1);
  if (b == &m_BtnStill) play_->SnapShot(1);
  if (b == &m_BtnIn) SetExptPoint(1);
  if (b == &m_BtnOut) SetExptPoint(0);
  if (b == &m_BtnAVI) play_->StartExportAVI(inTime_, outTime_);
  if (b == &m_BtnAviCancel) play_->CancelExportAVI();
  return 0;
}

// A drag starts only on the time slider and while the play state is not 0. From then on
// SetPlayTime ignores reports, which would otherwise pull the slider from under the pointer.
intptr_t CVPlayOpeDlg::OnSliderDown(desk::WindowHandle handle) {
  if (handle != 0 && handle == m_SliderTime.Handle() && play_ != nullptr && play_->GetPlayState() != 0) {
    dragging_ = 1;
  }
  return 0;
}

// Previews the time under the slider in the label. No seek is sent until the release.
intptr_t CVPlayOpeDlg::OnSliderMove(desk::WindowHandle handle) {
  if (handle == 0 || handle != m_SliderTime.Handle() || dragging_ != 1) return 0;
  const DateTimeValue t = AddSeconds(SpanStart(), m_SliderTime.GetPos());
  m_StcPlayTime.SetText(FormatTime(t, "%H:%M:%S"), 1);
  return 0;
}

intptr_t CVPlayOpeDlg::OnSliderUp(desk::WindowHandle handle) {
  if (handle == 0) return 0;
  Operation("DROP      CVPlayOpeDlg::OnKColorSliderLBtnUp");
  if (play_ == nullptr) return 0;
  if (handle == m_SliderTime.Handle()) {
    // Ends the drag even if playback has closed meanwhile, so that SetPlayTime works again.
    dragging_ = 0;
    if (play_->GetPlayState() != 0) {
      const int32_t seconds = m_SliderTime.GetPos();
      // In an hour span from 14:00:00, a release at 1800 seeks to 14:30:00 with code 11.
      play_->Seek(AddSeconds(SpanStart(), seconds), SeekCodeFor(seconds));
    }
  } else if (handle == m_SliderSpeed.Handle()) {
    // The speed is sent on release, not while the slider moves, and a nonzero result is passed on
    // to the caller.
    const int32_t result = play_->ChangePlaypeed(GetSpeedFromPos(m_SliderSpeed.GetPos()));
    if (result != 0) return result;
  }
  return 0;
}

}  // namespace tuvo::viewer
