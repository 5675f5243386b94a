/*
 * Pins the text forms that the settings, camera, authority, alarm and error records are read from,
 * and spot values of the panel and view-cell tables. Each test feeds literal texts or table keys
 * to a reader and compares single fields, and no state passes from one test to the next.
 * Table-driven cases stream their input into the failure message so that a failing row can be told
 * apart. A changed separator, field order or rectangle in the readers has to be changed here as
 * well.
 */
#include <gtest/gtest.h>

#include "viewer/records/alarm_records.h"
#include "viewer/records/app_records.h"
#include "viewer/records/layout_tables.h"
#include "viewer/records/list_text.h"

namespace tuvo::viewer {
namespace {

TEST(ListText, ReadsValuesFromTheFrontAndUndoesTheControlsEscaping) {
  struct Case {
    const char* list;
    std::string value;
    std::string rest;
  };
  const Case cases[] = {
      {"a,b,", "a", "b,"},
      {"", "", ""},
      {"last", "last", ""},
      {",x,", "", "x,"},
      {"Gate\\, north,7,", "Gate, north", "7,"},  // a comma inside a name stays in it
      {"C:\\\\rec,", "C:\\rec", ""},
  };
  for (const auto& c : cases) {
    // Starts from a non-empty text, so the empty list and the empty first value pass only when the
    // reader really clears the output.
    std::string value = "old";
    const std::string_view rest = GetNextString(c.list, value);
    EXPECT_EQ(value, c.value) << c.list;
    EXPECT_EQ(std::string(rest), c.rest) << c.list;
  }
}

// The last row is beyond 32 bits and must stop at 2147483647 instead of wrapping round. The blank
// before -7 is skipped, while the letters in 12ab end the number at 12.
TEST(ListText, ReadsIntegersAsAtolDoes) {
  const std::pair<const char*, int32_t> cases[] = {{"12ab,", 12}, {"ab,", 0}, {"", 0},       {" -7,", -7},
                                                   {"+3,", 3},     {"99999999999,", 2147483647}};
  for (const auto& [list, expected] : cases) {
    // Starts from 55 so that the texts without digits pass only when 0 is actually written.
    int32_t value = 55;
    GetNextInt(list, value);
    EXPECT_EQ(value, expected) << list;
  }
}

// The list ends after its third value. From there on each read works on an empty rest, so later
// text fields become empty and later numbers 0 instead of keeping a default of the record.
TEST(AppRecords, ShortSettingsListLeavesLaterFieldsEmptyNotDefault) {
  stAppSetData r;
  ReadAppSetData("jpn,Site A,9,", r);
  EXPECT_EQ(r.language, "jpn");
  EXPECT_EQ(r.systemName, "Site A");
  EXPECT_EQ(r.windowCount, 9);
  EXPECT_EQ(r.stillFolder, "");
  EXPECT_EQ(r.liveAutoSQInterval, 0);
  EXPECT_EQ(r.beepErrorFileName, "");
}

// The numbers all differ, so two fields read in the wrong order cannot pass unnoticed. The escaped
// comma in the second value also shows that a name does not shift the fields behind it.
TEST(AppRecords, FullSettingsListFillsEveryFieldInOrder) {
  stAppSetData r;
  ReadAppSetData("ENG,Sys\\, One,16,/still,/avi,20,60,5,50,15,2,3,a.wav,1,b.wav,", r);
  EXPECT_EQ(r.systemName, "Sys, One");
  EXPECT_EQ(r.windowCount, 16);
  EXPECT_EQ(r.aviFolder, "/avi");
  EXPECT_EQ(r.liveAutoSQInterval, 20);
  EXPECT_EQ(r.manualRecTime, 60);
  EXPECT_EQ(r.manualRecFramerate, 5);
  EXPECT_EQ(r.searchCount, 50);
  EXPECT_EQ(r.exportMaxTime, 15);
  EXPECT_EQ(r.imageSizeType, 2);
  EXPECT_EQ(r.beepEventPeriod, 3);
  EXPECT_EQ(r.beepEventFileName, "a.wav");
  EXPECT_EQ(r.beepErrorPeriod, 1);
  EXPECT_EQ(r.beepErrorFileName, "b.wav");
}

// Play and record nodes are the camera's own nodes behind a tuvo.play[0]/ or tuvo.rec[0]/ prefix,
// and the audio mode decides which of them are filled. Mode 0 leaves audio empty and gives the
// bare loop node as play receiver. Mode 1 prefixes the camera's loop node. Mode 2 takes the
// receivers from the argument instead: R1 for play and record, R2 for play only, and with none
// given all receiver nodes stay empty.
TEST(AppRecords, CameraTextAndDerivedNodes) {
  const std::string text =
      "3,Gate\\, north,[0]/unit[1]/ch[0],10,[0]/unit[1]/audio,[0]/unit[1]/in,[0]/unit[1]/loop,[0]/unit[1]/ctl,"
      "KD-110,2,1,prog,cmd,5,";
  struct Case {
    int32_t audioMode;
    ReceiverNodes receivers;
    std::string playAudio, recAudio, playReceiver, recReceiver, playReceiver2;
  };
  const Case cases[] = {
      {0, {}, "", "", "[0]/unit[1]/loop", "", ""},
      {1, {}, "tuvo.play[0]/[0]/unit[1]/audio", "tuvo.rec[0]/[0]/unit[1]/audio", "tuvo.play[0]/[0]/unit[1]/loop",
       "tuvo.rec[0]/[0]/unit[1]/loop", ""},
      {2, {"R1", "R2"}, "tuvo.play[0]/[0]/unit[1]/audio", "tuvo.rec[0]/[0]/unit[1]/audio", "tuvo.play[0]/R1",
       "tuvo.rec[0]/R1", "tuvo.play[0]/R2"},
      {2, {}, "tuvo.play[0]/[0]/unit[1]/audio", "tuvo.rec[0]/[0]/unit[1]/audio", "", "", ""},
  };
  for (const auto& c : cases) {
    stCamData r;
    ReadCamText(text, r);
    // Must follow ReadCamText, because the nodes are derived from the ones the text put into the
    // record.
    DeriveCamNodes(r, c.audioMode, c.receivers);
    const auto& n = r.nodes.nodes;
    EXPECT_EQ(r.cameraId, 3);
    EXPECT_EQ(r.name, "Gate, north");
    EXPECT_EQ(r.framerate, 10);
    EXPECT_EQ(r.controlType, "KD-110");
    EXPECT_EQ(r.controlId, 2);
    EXPECT_EQ(r.exControl, 1);
    EXPECT_EQ(r.exCommand, "cmd");
    EXPECT_EQ(r.preRecPeriod, 5);
    EXPECT_EQ(n[kCamControl], "[0]/unit[1]/ctl");
    EXPECT_EQ(n[kCamPlayVideo], "tuvo.play[0]/[0]/unit[1]/ch[0]");
    EXPECT_EQ(n[kCamRecVideo], "tuvo.rec[0]/[0]/unit[1]/ch[0]");
    EXPECT_EQ(n[kCamPlayAudio], c.playAudio) << c.audioMode;
    EXPECT_EQ(n[kCamRecAudio], c.recAudio) << c.audioMode;
    EXPECT_EQ(n[kCamPlayReceiver], c.playReceiver) << c.audioMode;
    EXPECT_EQ(n[kCamRecReceiver], c.recReceiver) << c.audioMode;
    EXPECT_EQ(n[kCamPlayReceiver2], c.playReceiver2) << c.audioMode;
  }
  // The video nodes get their prefix even when the camera text has an empty video node, so an
  // empty camera shows up as a bare prefix and not as an empty text.
  stCamData empty;
  ReadCamText("1,NoVideo,,", empty);
  DeriveCamNodes(empty, 0, {});
  EXPECT_EQ(empty.nodes.nodes[kCamPlayVideo], "tuvo.play[0]/");
  EXPECT_EQ(empty.nodes.nodes[kCamRecVideo], "tuvo.rec[0]/");
}

// Three of the six values are too few: the reader refuses the text and authLive stays 0, although
// the text starts with 1.
TEST(AppRecords, AuthorityText) {
  stUserData u;
  EXPECT_FALSE(ReadAuthority("1,1,1,", u));
  EXPECT_EQ(u.authLive, 0);
  ASSERT_TRUE(ReadAuthority("1,1,0,0,0,0,", u));
  EXPECT_EQ(u.authLive, 1);
  EXPECT_EQ(u.winAuth, 1);
  EXPECT_EQ(u.authControl + u.authPlay + u.authRec + u.authExport, 0);
}

// The last argument false selects the event form, where area and view names stand between the
// numbers and the time. The 123 milliseconds of the time appear neither in the display text nor in
// the 14 digits.
TEST(AlarmRecords, AlarmEventFillsEveryField) {
  stAlarmData a;
  a.Clear();
  ASSERT_EQ(ParseAlarmText("0,[0]/in[1],[0]/unit[1]/ch[0],Gate\\, north,Home,DOOR,0,0,0,0,0,Area,View,"
                           "20261217093015123,",
                           a, false),
            0);
  EXPECT_EQ(a.AlarmNode, "[0]/in[1]");
  EXPECT_EQ(a.CameraName, "Gate, north");
  EXPECT_EQ(a.AreaName, "Area");
  EXPECT_EQ(a.ViewName, "View");
  EXPECT_EQ(a.strDateTime, "2026/12/17 09:30:15");
  ASSERT_TRUE(a.dtDateTime.IsValid());
  EXPECT_EQ(a.dtDateTime.Digits14(), "20261217093015");
}

// A search row has no area and view names, so its time follows directly after the five numbers.
TEST(AlarmRecords, SearchRowAndShortTexts) {
  stAlarmData a;
  a.Clear();
  ASSERT_EQ(ParseAlarmText("7,an,ln,cam,pos,str,1,2,3,4,5,20260101000000000,", a, true), 0);
  EXPECT_EQ(a.nNo, 7);
  // Each field is weighted by its own power of ten: 1 + 20 + 300 + 4000 + 50000 = 54321, so
  // swapping any two of them changes the sum.
  EXPECT_EQ(a.Pan + a.Tilt * 10 + a.Zoom * 100 + a.PostAlarmRecTime * 1000 + a.PreAlarmRecTime * 10000, 54321);
  EXPECT_EQ(a.strDateTime, "2026/01/01 00:00:00");
  EXPECT_TRUE(a.AreaName.empty());

  // The alarm text read as a search row takes the area name as its time.
  stAlarmData wrong;
  wrong.Clear();
  ParseAlarmText("0,a,l,c,p,s,0,0,0,0,0,Area,View,20261217093015123,", wrong, true);
  EXPECT_FALSE(wrong.dtDateTime.IsValid());

  stAlarmData one;
  one.Clear();
  // A text that breaks off is still accepted: 12x gives the number 12, the node stays empty and
  // the time null. Only the wholly empty text below gives -1.
  ASSERT_EQ(ParseAlarmText("12x", one, false), 0);
  EXPECT_EQ(one.nNo, 12);
  EXPECT_TRUE(one.AlarmNode.empty());
  EXPECT_TRUE(one.dtDateTime.IsNull());

  EXPECT_EQ(ParseAlarmText("", one, false), -1);

  stAlarmData emptyTime;
  emptyTime.Clear();
  // Here the time value is there but empty. The display text keeps its separators around empty
  // parts, and the time becomes invalid, which differs from the null of a text that ends earlier.
  ParseAlarmText("0,a,l,c,p,s,0,0,0,0,0,Area,View,,", emptyTime, false);
  EXPECT_EQ(emptyTime.strDateTime, "// ::");
  EXPECT_EQ(emptyTime.dtDateTime.status, DateTimeValue::Status::kInvalid);

  stAlarmData impossible;
  impossible.Clear();
  // The display text is cut from the digits without a calendar check, so 31 February is shown as
  // sent while the time value rejects it.
  ParseAlarmText("0,a,l,c,p,s,0,0,0,0,0,A,V,20260231120000000,", impossible, false);
  EXPECT_EQ(impossible.strDateTime, "2026/02/31 12:00:00");
  EXPECT_FALSE(impossible.dtDateTime.IsValid());
}

TEST(AlarmRecords, ErrorEventAndItsDisplayText) {
  // Stands in for the text tree: it knows one key and hands back the fallback for any other.
  const auto lookup = [](const std::string& key, const std::string& fallback) {
    return key == "/known" ? std::string("Known text") : fallback;
  };
  struct Case {
    const char* path;
    std::string text;
  };
  // A path reported with a trailing blank finds its text under the name
  // without it (no text tree can hold such a name) and keeps its own form.
  const Case cases[] = {{"/known", "Known text"}, {"/known ", "Known text"}, {"/unknown", "/unknown"},
                        {"/unknown ", "/unknown "}, {"plain", "plain"}, {"", ""}};
  for (const auto& c : cases) {
    stErrorData e;
    const std::string text =
        std::string("0,-7101,2,") + c.path + ",,20261217093015000,,Point\\, A,Type,tuvo.rec,";
    ASSERT_EQ(ParseErrorText(text, e, lookup), 0);
    EXPECT_EQ(e.nCode, -7101);
    EXPECT_EQ(e.strLevel, "2");
    EXPECT_EQ(e.strErrorPath, c.path);
    EXPECT_EQ(e.strErrorText, c.text) << c.path;
    EXPECT_EQ(e.strDateTime, "2026/12/17 09:30:15");
    EXPECT_EQ(e.strPointName, "Point, A");
    EXPECT_EQ(e.strServiceName, "tuvo.rec");
  }
  // An empty time in an error text leaves the display text empty and the time null, unlike the
  // alarm text, which keeps the separators.
  stErrorData noTime;
  ParseErrorText("0,1,2,p,,,,n,t,s,", noTime, lookup);
  EXPECT_TRUE(noTime.strDateTime.empty());
  EXPECT_TRUE(noTime.dtDateTime.IsNull());
}

TEST(LayoutTables, PanelsOfEachModeAndScreenType) {
  // The first argument is the screen type, the second the view mode.
  const auto live = DlgLayout(0, 0);
  EXPECT_EQ(live[kPanelLayout], (stLayoutItem{1, {0, 721, 660, 768}}));
  EXPECT_EQ(live[kPanelCamCtrl].shown, 0);
  EXPECT_EQ(live[kPanelViewArea], (stLayoutItem{1, {0, 49, 890, 719}}));
  const auto camCtrl = DlgLayout(0, 1);
  EXPECT_EQ(camCtrl[kPanelRec], (stLayoutItem{1, {662, 646, 1024, 707}}));
  EXPECT_EQ(DlgLayout(0, 7)[kPanelLayout], live[kPanelLayout]);  // unknown mode: live
  EXPECT_EQ(DlgLayout(1, 2)[kPanelPlayOpe], (stLayoutItem{1, {912, 40, 1280, 904}}));
}

// The arguments are screen type, view mode and layout number; cells are looked up by number, the
// first one at index 1.
TEST(LayoutTables, ViewCells) {
  // Counts the shown cells; this works as a sum because shown is 1 or 0.
  auto count = [](const ViewCellLayout& l) {
    int n = 0;
    for (const auto& item : l) n += item.shown;
    return n;
  };
  // Mode other than live: the single arrangement whatever the layout.
  const auto single = SVLayout(0, 1, 4);
  EXPECT_EQ(count(single), 1);
  EXPECT_EQ(single[1], (stLayoutItem{1, {5, 5, 645, 485}}));
  // Layout 0 in the live mode gives the same single cell as a mode other than live.
  EXPECT_EQ(SVLayout(0, 0, 0), single);
  EXPECT_EQ(count(SVLayout(0, 0, 4)), 16);
  // Cell 2 of layout 2 starts at top 8 and left 448, so it lies to the right of cell 1 and not
  // below it.
  EXPECT_EQ(SVLayout(0, 0, 2)[2], (stLayoutItem{1, {448, 8, 880, 332}}));  // row by row
  EXPECT_EQ(SVLayout(0, 0, 4)[16], (stLayoutItem{1, {662, 500, 870, 656}}));
  const auto wnd12 = SVLayout(0, 0, 6);
  EXPECT_EQ(count(wnd12), 13);
  EXPECT_EQ(wnd12[5], (stLayoutItem{1, {20, 338, 228, 494}}));
  EXPECT_EQ(wnd12[12], (stLayoutItem{1, {662, 500, 870, 656}}));
  // Screen type 1 runs column by column.
  EXPECT_EQ(SVLayout(1, 0, 2)[2], (stLayoutItem{1, {-24, 475, 584, 931}}));
  EXPECT_EQ(count(SVLayout(1, 0, 3)), 9);
  const auto wnd5 = SVLayout(1, 0, 5);
  EXPECT_EQ(count(wnd5), 6);
  EXPECT_EQ(wnd5[3], (stLayoutItem{1, {-19, 628, 381, 928}}));
  EXPECT_EQ(SVLayout(1, 0, 6)[6], (stLayoutItem{1, {299, 256, 587, 472}}));
  EXPECT_EQ(SVLayout(0, 0, 5)[0].shown, 0);
}

}  // namespace
}  // namespace tuvo::viewer
