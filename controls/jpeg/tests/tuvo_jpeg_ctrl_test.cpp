// The view control in a window: pictures as the stream session delivers
// them, what the window shows, events, snapshots and saved pictures, state
// refusals and the mouse in view mode 0.
#include "controls/jpeg/tuvo_jpeg_ctrl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "controls/jpeg/tests/jpeg_test_support.h"
#include "platform/clock/clock.h"

namespace tuvo::controls {
namespace {

using test::HostedJpeg;
using test::Jpeg;
using test::RaisedEvent;
using test::TestPicture;

// A stream target nobody answers: the start succeeds (the session connects later).
void Start(HostedJpeg& view, int fps = 5) {
  ASSERT_EQ(view->SetStreamTargetAddress("127.0.0.1", 9, "[0]/none", "", "", 300), 0);
  ASSERT_EQ(view->StartStream(fps, 0), 0);
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(TuvoJpegCtrlTest, DrawsPicturesOneToOneAndTellsTheFirst) {
  HostedJpeg view(320, 240);
  Start(view);
  const QImage original = TestPicture(320, 240);
  const std::string jpeg = Jpeg(original, 95);
  // A container that asks the control about the picture from its handler.
  int32_t widthInHandler = 0, snapInHandler = -1;
  view.onEvent = [&](const RaisedEvent& e) {
    if (e.dispid != kEvState) return;
    widthInHandler = view->GetStreamWidth();
    int32_t actual = 0;
    std::string bitmap, date;
    snapInHandler = view->SnapShot(230440, &actual, &bitmap, 0, &date);
  };
  EXPECT_EQ(view.Feed(jpeg), 1);  // the session client takes every message
  EXPECT_TRUE(view.WaitForEvent({kEvState, {0, 0}}));
  EXPECT_EQ(widthInHandler, 320);
  EXPECT_EQ(snapInHandler, 0);
  EXPECT_EQ(view->GetStreamWidth(), 320);
  EXPECT_EQ(view->GetStreamHeight(), 240);
  EXPECT_TRUE(view->Renderer().GetStats().oneToOne);
  EXPECT_LT(test::MeanChannelDifference(view.Shown(), original), 4);

  view.TakeEvents();
  view.Feed(jpeg);
  for (const RaisedEvent& e : view.TakeEvents()) EXPECT_NE(e.dispid, kEvState) << "only the first picture";
}

TEST(TuvoJpegCtrlTest, BrokenPicturesRaiseTheErrorAndTheViewGoesOn) {
  HostedJpeg view(320, 240);
  Start(view);
  const std::string good = Jpeg(TestPicture(320, 240));
  std::string corrupt = good;
  for (size_t i = 200; i < corrupt.size(); ++i) corrupt[i] = static_cast<char>(i * 7);
  for (const std::string& bad : {good.substr(0, good.size() / 2), corrupt, std::string("not a picture")}) {
    view.Feed(bad);
    EXPECT_EQ(view.TakeEvents(), (std::vector<RaisedEvent>{{kEvJpegError, {1, 0}}}));
  }
  EXPECT_EQ(view->GetStreamWidth(), 0);
  view.Feed(good);
  EXPECT_TRUE(view.WaitForEvent({kEvState, {0, 0}}));
  EXPECT_EQ(view->GetStreamWidth(), 320);
}

TEST(TuvoJpegCtrlTest, DropsPicturesTooSoonAndMeasuresRates) {
  ClockOverride restore;
  Clock::SetManual(true);
  HostedJpeg view(320, 240, HostedJpeg::Options(5));
  Start(view);
  const std::string jpeg = Jpeg(TestPicture(320, 240));
  // The measurement started with the control: pictures at 100, 200, ...
  // 1000 ms and five dropped between them close it at 1000 ms.
  Clock::Advance(100);
  view.Feed(jpeg);
  view.TakeEvents();
  Clock::Advance(3);
  view.Feed(jpeg);  // 3 ms after the last: dropped
  Clock::Advance(1);
  view.Feed(jpeg);  // dropped too, but the container hears of drops once a second
  EXPECT_EQ(view.TakeEvents(), (std::vector<RaisedEvent>{{kEvJpegError, {2, 0}}}));
  EXPECT_EQ(view->Renderer().GetStats().dropped, 2);
  for (int i = 0; i < 9; ++i) {
    Clock::Advance(96);
    view.Feed(jpeg);
    if (i < 3) {
      Clock::Advance(2);
      view.Feed(jpeg);
      Clock::Advance(2);
    } else {
      Clock::Advance(4);
    }
  }
  const auto stats = view->Renderer().GetStats();
  EXPECT_EQ(stats.dropped, 5);
  EXPECT_DOUBLE_EQ(stats.drawnRate, 10.0);
  EXPECT_DOUBLE_EQ(stats.receivedRate, 15.0);
  // A drop more than a second after the one told reaches the container again.
  Clock::Advance(196);
  view.Feed(jpeg);
  view.TakeEvents();
  Clock::Advance(1);
  view.Feed(jpeg);
  EXPECT_EQ(view.TakeEvents(), (std::vector<RaisedEvent>{{kEvJpegError, {2, 0}}}));
}

// A session held up delivers what piled up in one burst; the drop period
// must not leave the picture before the burst on the screen when nothing
// follows it (a paused or stepped playback, a camera that stops).
TEST(TuvoJpegCtrlTest, TheLastPictureOfABurstIsShownWhenNoneFollows) {
  ClockOverride restore;
  Clock::SetManual(true);
  HostedJpeg view(320, 240, HostedJpeg::Options(5));
  Start(view);
  const QImage first = TestPicture(320, 240, QColor(200, 40, 40));
  const QImage middle = TestPicture(320, 240, QColor(200, 200, 40));
  const QImage last = TestPicture(320, 240, QColor(40, 200, 200));
  const QImage later = TestPicture(320, 240, QColor(200, 40, 200));
  auto shows = [&](const QImage& picture) { return test::MeanChannelDifference(view.Shown(), picture) < 4; };
  // Each picture comes the given milliseconds after the one before.
  auto feed = [&](std::initializer_list<std::pair<int64_t, const QImage*>> pictures) {
    for (const auto& [afterMs, picture] : pictures) {
      Clock::Advance(afterMs);
      view.Feed(Jpeg(*picture, 95));
    }
  };

  feed({{100, &first}, {1, &middle}, {1, &last}});
  EXPECT_TRUE(shows(first)) << "within the drop period the burst is held back";
  ASSERT_TRUE(desk::test::AdvanceClockAndRunTimers(5));
  EXPECT_TRUE(shows(last)) << "the burst's last picture, after the period";
  EXPECT_EQ(view->Renderer().GetStats().dropped, 2) << "both held back count as dropped, the one shown late too";

  // A newer picture drawn in time takes the place of the one kept: the
  // kept one never shows after it.
  feed({{100, &first}, {2, &middle}, {10, &later}});
  ASSERT_TRUE(desk::test::AdvanceClockAndRunTimers(10));
  EXPECT_TRUE(shows(later));

  // Kept before a seek's blank: it belongs to the time before and stays away.
  feed({{100, &first}, {1, &last}});
  view->Renderer().ShowBlank();
  ASSERT_TRUE(desk::test::AdvanceClockAndRunTimers(10));
  EXPECT_EQ(view.Shown().pixel(5, 5), qRgb(64, 64, 128));
}

TEST(TuvoJpegCtrlTest, BlankPicturesAndTheStreamSize) {
  HostedJpeg view(320, 240);
  Start(view);
  view.Feed(Jpeg(TestPicture(640, 480)));
  EXPECT_EQ(view->GetStreamWidth(), 640);
  view.Feed("", {{"blank", "true"}, {"error", "SERVICE NOT FOUND"}});
  EXPECT_EQ(view->GetStreamWidth(), 320);
  EXPECT_EQ(view->GetStreamHeight(), 240);
  const QImage shown = view.Shown();
  EXPECT_EQ(shown.pixel(5, 5), qRgb(64, 64, 128));
  EXPECT_EQ(shown.pixel(300, 200), qRgb(64, 64, 128));
  int32_t actual = 0;
  std::string bitmap, date;
  EXPECT_EQ(view->SnapShot(1 << 20, &actual, &bitmap, 0, &date), 1) << "a blank picture is no snapshot";
  EXPECT_EQ(view->SaveJpeg((test::TestRoot() / "blank.jpg").string()), 1);
  view.Feed(Jpeg(TestPicture(640, 480)));
  EXPECT_EQ(view->GetStreamWidth(), 640);
  EXPECT_EQ(view->GetStreamHeight(), 480);
}

// After a playback seek the shown picture is of the time before: it gives
// way to a blank one until the next picture, which shows as usual.
TEST(TuvoJpegCtrlTest, AShownPictureGivesWayToABlankOneUntilTheNext) {
  HostedJpeg view(320, 240);
  Start(view);
  view->Renderer().ShowBlank();  // nothing shown yet: nothing to give way
  EXPECT_NE(view.Shown().pixel(5, 5), qRgb(64, 64, 128));
  const QImage original = TestPicture(320, 240);
  view.Feed(Jpeg(original, 95));
  view->Renderer().ShowBlank();
  EXPECT_EQ(view.Shown().pixel(5, 5), qRgb(64, 64, 128));
  EXPECT_EQ(view.Shown().pixel(300, 200), qRgb(64, 64, 128));
  int32_t actual = 0;
  std::string bitmap, date;
  EXPECT_EQ(view->SnapShot(1 << 20, &actual, &bitmap, 0, &date), 1) << "a blank picture is no snapshot";
  view.Feed(Jpeg(original, 95));
  EXPECT_LT(test::MeanChannelDifference(view.Shown(), original), 4);

  // The new position's first picture shown while the seek's answer was
  // awaited (counted before the seek was asked) stays: a paused playback
  // sends no other. With no picture since, the blank comes as before.
  const int64_t beforeSeek = view->Renderer().ShownPictures();
  view.Feed(Jpeg(original, 95));
  EXPECT_EQ(view->Renderer().ShownPictures(), beforeSeek + 1);
  view->Renderer().ShowBlank(beforeSeek);
  EXPECT_LT(test::MeanChannelDifference(view.Shown(), original), 4) << "the seek's picture was blanked";
  EXPECT_EQ(view->SaveJpeg((test::TestRoot() / "after-seek.jpg").string()), 0) << "and it can be saved";
  view->Renderer().ShowBlank(view->Renderer().ShownPictures());
  EXPECT_EQ(view.Shown().pixel(5, 5), qRgb(64, 64, 128));
}

TEST(TuvoJpegCtrlTest, ViewPortCameraModesAndTheStoppedPicture) {
  HostedJpeg view(320, 240);
  Start(view);
  const QImage original = TestPicture(320, 240);
  const std::string jpeg = Jpeg(original, 95);
  // The view port's top-left quarter (red) fills the window.
  ASSERT_EQ(view->SetViewPort(0, 0, 160, 120), 0);
  view.Feed(jpeg, {{"time", "20240305140709123"}});
  EXPECT_FALSE(view->Renderer().GetStats().oneToOne);
  QImage shown = view.Shown();
  EXPECT_GT(qRed(shown.pixel(300, 220)), 150);
  EXPECT_LT(qGreen(shown.pixel(300, 220)), 100);
  // A camera mode drops the view port for drawing; back in mode 0 the whole
  // picture stays until the next SetViewPort.
  for (int32_t mode : {1, 0}) {
    ASSERT_EQ(view->ChangeView(mode), 0);
    view.Feed(jpeg, {{"time", "20240305140709123"}});
    EXPECT_LT(test::MeanChannelDifference(view.Shown(), original), 4) << "mode " << mode;
  }
  EXPECT_EQ(view->GetDateTime().size(), 17u);
  view.Feed(jpeg);
  EXPECT_EQ(view->GetDateTime(), "") << "a picture without a time clears it";

  // Stopped: the last picture stays under the veil, with the disconnect text.
  view->SetDisconnectTextString("LOST");
  view->SetTextColor(6, 255, 0, 0, 255);
  view->SetTextFont(6, "", 30, 1);
  view->ShowText(6, 1);
  ASSERT_EQ(view->StopStream(), 0);
  shown = view.Shown();
  EXPECT_GT(qBlue(shown.pixel(20, 200)), 200) << "blue quarter under a white veil";
  EXPECT_GT(qRed(shown.pixel(20, 200)), 120);
  int red = 0;
  for (int x = 100; x < 220; ++x) red += shown.pixel(x, 120) == qRgb(255, 0, 0) ? 1 : 0;
  EXPECT_GT(red, 0) << "the disconnect text";
  // Cleared while stopped: colour 0 fills the window.
  view->SetBackColor(0, 10, 20, 30, 0);
  ASSERT_EQ(view->Clear(), 0);
  EXPECT_EQ(view.Shown().pixel(160, 120), qRgb(10, 20, 30));
}

TEST(TuvoJpegCtrlTest, SnapShotSizesAndBits) {
  struct Case {
    int width, height;
    int32_t needed;
  };
  for (const Case& c : {Case{320, 240, 230440}, Case{321, 2, 40 + 964 * 2}}) {
    HostedJpeg view(c.width, c.height);
    Start(view);
    const QImage original = TestPicture(c.width, c.height);
    view.Feed(Jpeg(original, 100), {{"time", "20240305140709123"}});
    int32_t actual = 0;
    std::string bitmap = "untouched", date;
    EXPECT_EQ(view->SnapShot(c.needed - 1, &actual, &bitmap, 0, &date), 2);
    EXPECT_EQ(bitmap, "untouched");
    EXPECT_EQ(actual, 0);
    ASSERT_EQ(view->SnapShot(c.needed, &actual, &bitmap, 0, &date), 0);
    EXPECT_EQ(actual, c.needed);
    ASSERT_EQ(bitmap.size(), static_cast<size_t>(c.needed));
    BitmapInfoHeader header;
    std::memcpy(&header, bitmap.data(), sizeof(header));
    EXPECT_EQ(header.size, 40u);
    EXPECT_EQ(header.width, c.width);
    EXPECT_EQ(header.height, c.height);
    EXPECT_EQ(header.bitCount, 24);
    EXPECT_FALSE(date.empty());
    // The bottom row comes first: its left pixel is the blue quarter.
    const auto* bottomLeft = reinterpret_cast<const uint8_t*>(bitmap.data() + 40 + 3);
    if (c.height > 100) {  // two rows share their colour in JPEG
      EXPECT_GT(bottomLeft[0], 150);  // blue
      EXPECT_LT(bottomLeft[2], 100);  // red
    }
  }
}

TEST(TuvoJpegCtrlTest, SaveJpegWritesTheReceivedBytes) {
  HostedJpeg view(320, 240);
  const std::filesystem::path file = test::TestRoot() / "saved" / "deep" / "picture.jpg";
  EXPECT_EQ(view->SaveJpeg(file.string()), 1) << "nothing received";
  Start(view);
  const std::string jpeg = Jpeg(TestPicture(320, 240), 77);
  view.Feed(jpeg);
  ASSERT_EQ(view->SaveJpeg(file.string()), 0);
  EXPECT_EQ(ReadFile(file), jpeg);
  ASSERT_EQ(view->StopStream(), 0);
  EXPECT_EQ(view->SaveJpeg(file.string()), 1) << "stopped, though the picture is held";
}

TEST(TuvoJpegCtrlTest, TwentyMegabytePictureIsDrawnAndSaved) {
  HostedJpeg view(320, 240);
  Start(view);
  const std::string base = Jpeg(TestPicture(320, 240));
  std::string big = base.substr(0, 2);
  const std::string segment = std::string("\xFF\xEF\xFF\xFF", 4) + std::string(65533, 'b');
  while (big.size() < 20u * 1024 * 1024) big += segment;
  big += base.substr(2);
  TuvoMessage message = test::PictureMessage(big);
  if (message.GetData().GetDataSize() != static_cast<int32_t>(big.size())) GTEST_SKIP() << "no block that large";
  view->Sessions().Message(message, 0);
  EXPECT_TRUE(view.WaitForEvent({kEvState, {0, 0}}));
  const std::filesystem::path file = test::TestRoot() / "big.jpg";
  ASSERT_EQ(view->SaveJpeg(file.string()), 0);
  EXPECT_EQ(ReadFile(file), big);
}

TEST(TuvoJpegCtrlTest, TinyWindowsAndViewPortsBeyondThePicture) {
  for (const auto& [w, h] : {std::pair{0, 0}, std::pair{1, 1}}) {
    HostedJpeg view(w, h);
    Start(view);
    view.Feed(Jpeg(TestPicture(320, 240)));
    EXPECT_TRUE(view.WaitForEvent({kEvState, {0, 0}})) << w << "x" << h;
    EXPECT_EQ(view->SetViewPort(5000, 5000, 100, 100), 0);
    view.Feed(Jpeg(TestPicture(320, 240)));
    EXPECT_EQ(view->GetStreamWidth(), 320);
  }
  HostedJpeg view(320, 240);
  Start(view);
  EXPECT_EQ(view->SetViewPort(300, 200, 400, 400), 0);
  view.Feed(Jpeg(TestPicture(320, 240)));
  EXPECT_FALSE(view.Shown().isNull());
  int32_t actual = 0;
  std::string bitmap, date;
  EXPECT_EQ(view->SnapShot(230440, &actual, &bitmap, 1, &date), 0);
}

TEST(TuvoJpegCtrlTest, MissingPluginIsReportedAndEveryPictureRefused) {
  for (const char* library : {"no-such-plugin.SPI", "partial-plugin.SPI"}) {
    HostedJpeg::LoadErrors().clear();
    TuvoJpegOptions options = HostedJpeg::Options();
    options.pluginName = library;
    HostedJpeg view(320, 240, options);
    EXPECT_TRUE(view.WaitForEvent({kEvJpegError, {0, 1}})) << library;
    ASSERT_EQ(HostedJpeg::LoadErrors().size(), 1u);
    EXPECT_EQ(HostedJpeg::LoadErrors()[0].rfind("IFJPEGX.SPI Load ERROR: Can't Find ", 0), 0u);
    view.TakeEvents();
    Start(view);
    view.Feed(Jpeg(TestPicture(320, 240)));
    EXPECT_EQ(view.TakeEvents(), (std::vector<RaisedEvent>{{kEvJpegError, {0, 2}}}));
  }
}

TEST(TuvoJpegCtrlTest, StateRefusalsAndExit) {
  HostedJpeg view(320, 240);
  EXPECT_EQ(view->StopStream(), 2);
  Start(view);
  EXPECT_EQ(view->StartStream(5, 0), 2);
  EXPECT_EQ(view->SetStreamTargetAddress("127.0.0.1", 9, "[0]/other", "", "", 300), 2);
  EXPECT_EQ(view->SetStreamTargetPath("tuvo.com.kd-109[0]/unit[1]/ch[0]", "", "", 300), 2);
  EXPECT_EQ(view->StopCamCtrl(), 2);
  EXPECT_EQ(view->GetPan(), -1);
  EXPECT_EQ(view->SetPan(100), 1);
  EXPECT_EQ(view->SetBackColor(3, 0, 0, 0, 0), 1);
  EXPECT_EQ(view->SetTextPos(8, 0, 0, 1, 1), 1);
  EXPECT_EQ(view->ShowText(8, 1), 0);
  EXPECT_EQ(view->StopStream(), 0);
  EXPECT_EQ(view->Exit(), 0);
  EXPECT_EQ(view->SetStreamTargetAddress("127.0.0.1", 9, "[0]/none", "", "", 300), 1);
  EXPECT_EQ(view->StartStream(5, 0), 1);
  view.Feed(Jpeg(TestPicture(320, 240)));
  EXPECT_EQ(view->GetStreamWidth(), 0) << "no picture after Exit";
}

TEST(TuvoJpegCtrlTest, DispatchByIdAndName) {
  desk::Window parent;
  ASSERT_TRUE(parent.Create(nullptr, desk::Rect{0, 0, 400, 300}, 0, true));
  ASSERT_TRUE(RegisterTuvoJpegControl() || desk::ControlRegistry::Make(kTuvoJpegProgId) != nullptr);
  desk::HostedControl hosted;
  ASSERT_TRUE(hosted.Create(kTuvoJpegClassId, &parent, desk::Rect{0, 0, 320, 240}, 3, true));
  desk::DispValue result;
  auto none = desk::Args();
  ASSERT_EQ(hosted.Invoke(39, none, &result), desk::DispStatus::kOk);
  EXPECT_EQ(std::get<std::string>(result), "1.0.0.1");
  auto colour = desk::Args(int32_t{2}, int32_t{1}, int32_t{2}, int32_t{3}, int32_t{255});
  ASSERT_EQ(hosted.InvokeByName("SetBackColor", colour, &result), desk::DispStatus::kOk);
  EXPECT_EQ(std::get<int32_t>(result), 0);
  auto snap = std::vector<desk::DispArg>{{int32_t{100}, false}, desk::Out(), desk::Out(), {int32_t{0}, false},
                                         desk::Out()};
  ASSERT_EQ(hosted.Invoke(25, snap, &result), desk::DispStatus::kOk);
  EXPECT_EQ(std::get<int32_t>(result), 1);
  hosted.Destroy();
  parent.Destroy();
}

TEST(TuvoJpegCtrlTest, MouseInViewModeZeroMapsThroughTheViewPort) {
  HostedJpeg view(640, 480);
  using test::SendMouse;
  SendMouse(*view, QEvent::MouseButtonPress, 320, 240);
  SendMouse(*view, QEvent::MouseMove, 330, 250, Qt::NoButton);
  SendMouse(*view, QEvent::MouseButtonRelease, 330, 250);
  EXPECT_EQ(view.TakeEvents(), (std::vector<RaisedEvent>{{kEvMouseDown, {320, 240, 320, 240, 0}},
                                                         {kEvMouseMove, {330, 250}},
                                                         {kEvMouseUp, {330, 250, 330, 250, 0}}}));
  ASSERT_EQ(view->SetViewPort(100, 50, 320, 240), 0);
  SendMouse(*view, QEvent::MouseButtonPress, 320, 240, Qt::RightButton);
  SendMouse(*view, QEvent::MouseButtonDblClick, 320, 240, Qt::RightButton);
  EXPECT_EQ(view.TakeEvents(), (std::vector<RaisedEvent>{{kEvMouseDown, {320, 240, 260, 170, 1}},
                                                         {kEvMouseDown, {320, 240, 260, 170, 1}}}));
  // In a camera-control mode the view port is dropped for drawing, not for
  // the mouse; no mouse event reaches the container there.
  EXPECT_EQ(view->ChangeView(1), 0);
  EXPECT_EQ(view->SetViewPort(0, 0, 10, 10), 0);  // ignored in mode 1
  SendMouse(*view, QEvent::MouseButtonPress, 320, 240);
  EXPECT_TRUE(view.TakeEvents().empty());
  EXPECT_EQ(view->ChangeView(0), 0);
  SendMouse(*view, QEvent::MouseButtonPress, 320, 240);
  EXPECT_EQ(view.TakeEvents(), (std::vector<RaisedEvent>{{kEvMouseDown, {320, 240, 260, 170, 0}}}));
}

}  // namespace
}  // namespace tuvo::controls

namespace tuvo::controls {
namespace {

using test::HostedJpeg;

// Every overlay at once over a live picture; the screenshot is kept for a
// person to look at.
TEST(TuvoJpegCtrlScreenshotTest, EveryOverlayOn) {
  HostedJpeg view(640, 480);
  ASSERT_EQ(view->SetStreamTargetAddress("127.0.0.1", 9, "[0]/none", "", "", 300), 0);
  ASSERT_EQ(view->StartStream(5, 0), 0);
  struct Item {
    int id, x, y, w, h;
    const char* font;
    int size, style;
    desk::Color text, back;
    int edgeType, edgeSize;
  };
  for (const Item& i : {Item{0, 0, 440, 640, 40, "Liberation Sans", 14, 1, {255, 255, 255, 255}, {0, 0, 0, 160}, 1, 0},
                        Item{1, 10, 40, 300, 30, "", 12, 0, {255, 255, 0, 255}, {0, 0, 128, 200}, 0, 6},
                        Item{2, 10, 80, 300, 30, "", 12, 2, {0, 255, 255, 255}, {0, 0, 0, 0}, 0, 0},
                        Item{3, 170, 200, 300, 40, "", 20, 1, {255, 64, 64, 255}, {255, 255, 255, 180}, 0, 10},
                        Item{4, 340, 400, 290, 30, "", 10, 4, {255, 255, 255, 255}, {0, 0, 0, 120}, 1, 0},
                        Item{7, 0, 120, -1, 40, "", 16, 0, {255, 128, 0, 255}, {0, 0, 0, 0}, 0, 0}}) {
    ASSERT_EQ(view->SetTextPos(i.id, i.x, i.y, i.w, i.h), 0);
    ASSERT_EQ(view->SetTextFont(i.id, i.font, i.size, i.style), 0);
    ASSERT_EQ(view->SetTextColor(i.id, i.text.r, i.text.g, i.text.b, i.text.a), 0);
    ASSERT_EQ(view->SetTextBackColor(i.id, i.back.r, i.back.g, i.back.b, i.back.a), 0);
    ASSERT_EQ(view->SetEdge(i.id, i.edgeType, i.edgeSize), 0);
    ASSERT_EQ(view->ShowText(i.id, 1), 0);
  }
  view->SetTextString("free text: gate 1");
  view->SetDateFormat(0, 1);
  view->ShowFramerate(1);
  view->ShowRec(1);
  view->SetFrameWidth(8);
  view->SetFrameColor(255, 0, 0, 255);
  view->ShowFrame(1);
  view->ChangeView(3);
  view.Feed(test::Jpeg(test::TestPicture(640, 480, QColor(120, 90, 60))),
            {{"time", "20240305140709123"}, {"camera", "Gate camera"}, {"position", "Preset 2"},
             {"alarm", "ALARM: door"}, {"rec", "true"}, {"error", "error text"}});
  // A press on the up arrow lights its mark.
  test::SendMouse(*view, QEvent::MouseButtonPress, 280, 40);
  const QImage shown = view.Shown();
  EXPECT_EQ(shown.pixel(1, 1), qRgb(255, 0, 0)) << "frame border";
  int red = 0;  // the REC mark in the top right cells
  for (int y = 0; y < 40; ++y) {
    for (int x = 560; x < 640; ++x) red += shown.pixel(x, y) == qRgb(255, 0, 0) ? 1 : 0;
  }
  EXPECT_GT(red, 20);
  EXPECT_EQ(view->GetDateTime().size(), 17u);
  EXPECT_FALSE(desk::test::SaveScreenshot(shown, "tuvo-jpeg-overlays").empty());
}

}  // namespace
}  // namespace tuvo::controls
