/*
 * Drives the multi-view control by method name, as a container does, and then looks straight into
 * its cells to see what each call did. Every test begins with InitializeOCX, which makes a shown
 * and a hidden set of cells; most calls take a cell number from 1, and some take 0 for all cells.
 * Call returns the control's status, while View gives access to the cells, their rates and their
 * session data. The steps inside a test build on each other, so moving one changes what the later
 * ones find.
 */
#include "controls/qelview/qel_view_ctrl.h"

#include <gtest/gtest.h>

#include <chrono>

#include "controls/qelview/tests/qel_view_fixture.h"

namespace tuvo::controls {
namespace {

TEST_F(QelViewTest, MakesTwoSetsOfCellsAndChecksItsArguments) {
  // 0 and 25 lie just outside the allowed 1 to 24 cells.
  EXPECT_EQ(Call("InitializeOCX", desk::Args(0)), kQvBadArgument);
  EXPECT_EQ(Call("InitializeOCX", desk::Args(25)), kQvBadArgument);
  // The audio mode is set before the cells are made; the loop below then expects an audio input in
  // every shown cell.
  ASSERT_EQ(Call("SetAudioMode", desk::Args(1)), 0);
  ASSERT_EQ(Call("InitializeOCX", desk::Args(24)), 0);
  EXPECT_EQ(Call("ComGetTuvoViewNum", {}), 24);
  // The sets have child ids 411 to 434 and 511 to 534, which cannot meet with at most 24 cells.
  // The 410 set is the one shown at first.
  for (int i = 1; i <= 24; ++i) {
    ASSERT_NE(View().Child(410 + i), nullptr) << i;
    ASSERT_NE(View().Child(510 + i), nullptr) << i;
    EXPECT_EQ(View().ShownCell(i), View().Child(410 + i));
    EXPECT_NE(View().ShownCell(i)->AudioIn().Get(), nullptr);
  }
  struct Bad {
    const char* method;
    std::vector<desk::DispArg> args;
  };
  // With 24 cells made, 25 is the first number too high. Kind 4 is refused for live video, while
  // 1, 2 and 3 are accepted further down. Starting a session needs one cell, so 0 fails there.
  for (Bad& b : std::vector<Bad>{
           {"LivStartLiveStream", desk::Args(0, 5)},
           {"LivStartLiveStream", desk::Args(25, 5)},
           {"LivStopLiveStream", desk::Args(-1)},
           {"LivStartSessionLive", desk::Args(1, 4, std::string("127.0.0.1"), 9, std::string("[0]/jpeg"))},
           {"LivStartSessionLive", desk::Args(0, 1, std::string("127.0.0.1"), 9, std::string("[0]/jpeg"))},
           {"ComClearSessionParam", desk::Args(1, 12)},
           {"ComMoveTuvoView", desk::Args(25, 0, 1, 0, 0, 10, 10)},
           {"CamStartCamCtrl", desk::Args(0, 1)},
           {"ComGetStateTuvoView", desk::Args(0)},
       }) {
    EXPECT_EQ(Call(b.method, b.args), kQvBadArgument) << b.method;
  }
  // Here 0 is valid for both the cell and the kind, unlike the 12 in the table.
  EXPECT_EQ(Call("ComClearSessionParam", desk::Args(0, 0)), 0);
  // An empty node leaves the player without a target.
  ASSERT_EQ(Call("LivStartSessionLive", desk::Args(1, 2, std::string(), 0, std::string())), 0);
  // One address per cell: every start stores its own, the last one applies
  // to all kinds (the playback opened later goes there); ports and nodes
  // are kept per kind.
  ASSERT_EQ(Call("PlyStartSessionPlay", desk::Args(2, 5, std::string("10.0.0.3"), 7, std::string("tuvo.play[0]/c"))), 0);
  EXPECT_EQ(View().SessionParam(2).address, "10.0.0.3");
  ASSERT_EQ(Call("LivStartSessionLive", desk::Args(2, 1, std::string("10.0.0.1"), 9, std::string("[0]/jpeg"))), 0);
  ASSERT_EQ(Call("LivStartSessionLive", desk::Args(2, 3, std::string("10.0.0.2"), 8, std::string("[0]/in"))), 0);
  EXPECT_EQ(View().SessionParam(2).address, "10.0.0.2");
  EXPECT_EQ(View().SessionParam(2).port[5], 7);
  EXPECT_EQ(View().SessionParam(2).port[1], 9);
  // Clearing kind 3 resets its port to 0 and leaves the node of kind 1 in place.
  ASSERT_EQ(Call("ComClearSessionParam", desk::Args(2, 3)), 0);
  EXPECT_EQ(View().SessionParam(2).address, "10.0.0.2") << "a kind's clearing keeps the address";
  EXPECT_EQ(View().SessionParam(2).port[3], 0);
  EXPECT_EQ(View().SessionParam(2).node[1], "[0]/jpeg");
  // Cell 2 has had sessions started and reports 1; cell 3 is still untouched and reports 0.
  EXPECT_EQ(Call("ComGetStateTuvoView", desk::Args(2)), 1);
  EXPECT_EQ(Call("ComGetStateTuvoView", desk::Args(3)), 0);
  // Recorded video needs an address or a node; its target is the shown cell's.
  EXPECT_EQ(Call("PlyStartSessionPlay", desk::Args(3, 5, std::string(), 0, std::string())), kQvBadArgument);
  // Address and node are both given, so the kind 8 alone is the reason for the refusal.
  EXPECT_EQ(Call("PlyStartSessionPlay", desk::Args(3, 8, std::string("10.0.0.3"), 9, std::string("a"))), kQvBadArgument);
  ASSERT_EQ(Call("PlyStartSessionPlay", desk::Args(3, 5, std::string(), 0, std::string("rec[0]/play"))), 0);
  EXPECT_EQ(Call("ComGetStateTuvoView", desk::Args(3)), 1);
  // Cell 0 ends the playback of all cells, which is why cell 3 goes back to 0.
  ASSERT_EQ(Call("PlyExitSessionPlay", desk::Args(0)), 0);
  EXPECT_EQ(Call("ComGetStateTuvoView", desk::Args(3)), 0);
  // The camera control ends 300 ms before the pictures stop.
  const auto closing = std::chrono::steady_clock::now();
  ASSERT_EQ(Call("CloseOCX", {}), 0);
  // Only a lower limit is tested, so a slow machine cannot fail it.
  EXPECT_GE(std::chrono::steady_clock::now() - closing, std::chrono::milliseconds(CQelViewCtrl::kCameraControlEndWaitMs));
  EXPECT_EQ(View().Child(411), nullptr);
  EXPECT_EQ(Call("ComGetTuvoViewNum", {}), 0);
}

// Four cameras live; the next page of four is prepared out of sight at half
// rate and swapped in, and every cell ends at the rate it was asked for.
TEST_F(QelViewTest, PreparedPageSwapsInAndGetsItsAskedRatesBack) {
  ASSERT_EQ(Call("InitializeOCX", desk::Args(4)), 0);
  ASSERT_EQ(Call("ComSetViewFrame", desk::Args(1)), 0);
  Grid(2);
  const std::vector<int32_t> rates{30, 15, 5, 1};
  const QColor tints[] = {QColor(200, 40, 40), QColor(40, 200, 40), QColor(40, 40, 200), QColor(200, 200, 40)};
  for (int i = 1; i <= 4; ++i) {
    ASSERT_EQ(Call("LivStartSessionLive", desk::Args(i, 1, std::string("127.0.0.1"), 9, std::string("[0]/jpeg"))), 0);
    ASSERT_EQ(Call("LivStartLiveStream", desk::Args(i, rates[i - 1])), 0);
    Feed(*View().ShownCell(i), tints[i - 1]);
    EXPECT_EQ(View().ShownCell(i)->FrameRate(), rates[i - 1]);
  }
  View().ShownCell(1)->SetSelectionFrame(true);
  View().UpdateNow();
  EXPECT_FALSE(desk::test::SaveScreenshot(View().Snapshot(), "qelview-page-2x2").empty());

  ASSERT_EQ(Call("LivZPriSetModeStart", {}), 0);
  // Halves are rounded down, 15 to 7 and 5 to 2, but a rate of 1 stays 1 instead of becoming 0.
  // The cells already running slow down as soon as the mode starts.
  const std::vector<int32_t> halves{15, 7, 2, 1};
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(View().ShownCell(i)->FrameRate(), halves[i - 1]) << i;
  // The next page goes to the hidden set, at half its rate.
  Grid(2, 2);
  for (int i = 1; i <= 4; ++i) {
    ASSERT_EQ(Call("LivStartSessionLive", desk::Args(i, 1, std::string("127.0.0.1"), 9, std::string("[1]/jpeg"))), 0);
    // The rates are handed out in reverse, so cell 1 asks for 1 and cell 4 for 30. Every cell thus
    // differs from its predecessor on the old page, and a rate kept from that page would show.
    ASSERT_EQ(Call("LivStartLiveStream", desk::Args(i, rates[4 - i])), 0);
    EXPECT_EQ(View().HiddenCell(i)->FrameRate(), halves[4 - i]) << i;
    EXPECT_FALSE(View().HiddenCell(i)->IsVisible()) << "marked, not shown yet";
  }
  EXPECT_EQ(Call("LivStopLiveStream", desk::Args(3)), 0);
  EXPECT_TRUE(View().HiddenCell(3)->VideoStarted()) << "nothing stops in preparation mode";
  // The pointer is taken before the swap to show that the same cell object becomes the shown one,
  // with its stream, and that nothing is started anew.
  CQelViewCell* next = View().HiddenCell(1);
  ASSERT_EQ(Call("LivZPriSetModeChangeView", {}), 0);
  EXPECT_EQ(View().ShownCell(1), next);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_TRUE(View().ShownCell(i)->IsVisible()) << i;
    EXPECT_FALSE(View().HiddenCell(i)->IsVisible()) << i;
    // The swap also stops the old page's streams, which the stop call above could not do in this
    // mode.
    EXPECT_FALSE(View().HiddenCell(i)->VideoStarted()) << i;
  }
  ASSERT_EQ(Call("LivZPriSetModeStop", {}), 0);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(View().ShownCell(i)->FrameRate(), rates[4 - i]) << "asked rate back " << i;
  // A rate outside -60..30 asks for the slowest; a running stream is not
  // started twice.
  EXPECT_EQ(Call("LivStartLiveStream", desk::Args(1, 5)), kQvViewFailed);
  ASSERT_EQ(Call("LivStopLiveStream", desk::Args(1)), 0);
  ASSERT_EQ(Call("LivStartLiveStream", desk::Args(1, 31)), 0);
  EXPECT_EQ(View().ShownCell(1)->FrameRate(), -60);
}

TEST_F(QelViewTest, PlacementOfAllCellsAndViewMouseEvents) {
  ASSERT_EQ(Call("InitializeOCX", desk::Args(9)), 0);
  ASSERT_EQ(Call("ComMoveTuvoView", desk::Args(0, 7, 1, -5, 10, 300, 200)), 0);
  for (int i = 1; i <= 9; ++i) {
    // The left edge of -5 is moved to 0 and the width stays 300; it is not cut to 295.
    const desk::Rect r = View().ShownCell(i)->WindowRect();
    EXPECT_EQ(r.left, 0) << i;
    EXPECT_EQ(r.top, 10) << i;
    EXPECT_EQ(r.Width(), 300) << i;
    EXPECT_TRUE(View().HiddenCell(i)->ShowMark()) << "forward outside 0..2 places both sets";
  }
  ASSERT_EQ(Call("ComMoveTuvoView", desk::Args(5, 0, 0, 0, 0, 50, 50)), 0);
  EXPECT_FALSE(View().HiddenCell(5)->ShowMark());
  // All cells lie on the same spot after the first call, so cell 4 is moved aside.
  ASSERT_EQ(Call("ComMoveTuvoView", desk::Args(4, 1, 1, 320, 0, 300, 200)), 0);
  auto* view = View().ShownCell(4)->View().Get();
  test::SendMouse(*view, QEvent::MouseButtonPress, 12, 34);
  test::SendMouse(*view, QEvent::MouseButtonRelease, 12, 34);
  // Both events must be in before events_ is indexed below.
  ASSERT_TRUE(desk::test::PumpUntil([&] { return events_.size() >= 2; }));
  EXPECT_EQ(events_[0][0], kEvMouseDownTuvoView);
  // The fixture puts the event id first, so the nine entries are the id and eight values: x at 1,
  // y at 2, the cell at 3.
  ASSERT_EQ(events_[0].size(), 9u);
  EXPECT_EQ(events_[0][3], 4) << "the cell number";
  EXPECT_EQ(events_[0][1], 12);
  EXPECT_EQ(events_[0][2], 34);
  EXPECT_EQ(events_[1][0], kEvMouseUpTuvoView);
}

// The renderer shows its settings only inside a callback, so a copy is taken that can be compared
// after it returns.
OverlaySettings OverlaysOf(CQelViewCell& cell) {
  OverlaySettings copy;
  cell.View().As<CTuvoJpegCtrl>()->Renderer().Overlays([&](OverlaySettings& o) {
    copy = o;
    return 0;
  });
  return copy;
}

// The view settings reach the cell of both sets, their values clamped.
TEST_F(QelViewTest, ViewSettingsClampTheirValuesAndReachBothSets) {
  ASSERT_EQ(Call("InitializeOCX", desk::Args(16)), 0);
  // 8 is the first text id too high, and 17 the first cell too high with 16 made.
  EXPECT_EQ(Call("JpgSetTextColor", desk::Args(0, 8, 0, 0, 0, 0)), kQvBadArgument);
  EXPECT_EQ(Call("JpgSetTextColor", desk::Args(17, 1, 0, 0, 0, 0)), kQvBadArgument);
  // Transparency 300 becomes 255 and red -5 becomes 0, hence the expected Rgb(0, 10, 20, 255).
  // Cell 0 sends it to all cells.
  ASSERT_EQ(Call("JpgSetTextColor", desk::Args(0, 1, 300, -5, 10, 20)), 0);
  ASSERT_EQ(Call("JpgSetTextBackColor", desk::Args(3, 2, -1, 256, 7, 8)), 0);
  ASSERT_EQ(Call("JpgSetFrameWidth", desk::Args(0, -1)), 0);
  ASSERT_EQ(Call("JpgSetTextPos", desk::Args(2, 4, -3, 9, -1, 20)), 0);
  ASSERT_EQ(Call("JpgSetTextEdge", desk::Args(2, 4, 5, -2)), 0);
  for (CQelViewCell* cell : {View().ShownCell(3), View().HiddenCell(3)}) {
    const OverlaySettings o = OverlaysOf(*cell);
    EXPECT_EQ(o.items[1].textColor, desk::Rgb(0, 10, 20, 255)) << cell->SetNumber();
    EXPECT_EQ(o.items[2].backColor, desk::Rgb(0, 7, 8, 255)) << cell->SetNumber();
    EXPECT_EQ(o.frameWidth, 5) << cell->SetNumber();
  }
  const OverlaySettings two = OverlaysOf(*View().HiddenCell(2));
  EXPECT_EQ(two.items[4].x, 0);
  EXPECT_EQ(two.items[4].y, 9);
  EXPECT_EQ(two.items[4].edgeType, 1);
  EXPECT_EQ(two.items[4].edgeSize, 0);
  EXPECT_EQ(OverlaysOf(*View().ShownCell(4)).items[2].backColor, desk::Rgb(0, 0, 0, 0)) << "only cell 3";

  // 0 passes the range check of this query but names no single cell; the volume query below
  // refuses it at once.
  EXPECT_EQ(Call("JpgGetStreamWidth", desk::Args(0)), kQvNoCell);
  EXPECT_EQ(Call("JpgSaveBitmap", desk::Args(1, std::string(), 0)), kQvBadArgument);
  EXPECT_EQ(Call("G71SetVolume", desk::Args(3, 5)), 0);
  EXPECT_EQ(Call("G71GetVolume", desk::Args(0)), kQvBadArgument);
  // Call reads an int32_t result, so a method returning a text is invoked directly.
  std::vector<desk::DispArg> args = desk::Args(30);
  desk::DispValue text;
  ASSERT_EQ(host_.InvokeByName("JpgGetDateTime", args, &text), desk::DispStatus::kOk);
  EXPECT_EQ(std::get<std::string>(text), "ERR_STR");
  // The status the text result could not carry is fetched here; cell 30 is out of range.
  EXPECT_EQ(Call("ComGetErrorCode", {}), kQvBadArgument);
  EXPECT_EQ(Call("GetVolumeG711", desk::Args(1, 1)), 10);
}

}  // namespace
}  // namespace tuvo::controls
