// The static, edit, list, progress bar, slider and trackbar of the skin.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <algorithm>

#include "platform/desktop/tests/desktop_test_support.h"
#include "viewer/skin/kcolor_edit.h"
#include "viewer/skin/kcolor_list.h"
#include "viewer/skin/kcolor_progress.h"
#include "viewer/skin/kcolor_slider.h"
#include "viewer/skin/kcolor_static.h"
#include "viewer/skin/kcolor_trackbar.h"
#include "viewer/skin/skin_messages.h"
#include "viewer/skin/tests/skin_test_support.h"

namespace tuvo::viewer {
namespace {

// The owner is both the parent of the widgets and the recorder of what they report. Widgets live
// in the test body or in a derived fixture, so they are destroyed before it.
class SkinWidgetTest : public ::testing::Test {
 protected:
  // A failed assertion here makes gtest skip the test body, so no widget is created on a missing
  // parent.
  void SetUp() override { ASSERT_TRUE(owner.Create(nullptr, desk::Rect::FromSize(0, 0, 420, 200), 0, true)); }
  test::Owner owner;
};

TEST_F(SkinWidgetTest, StaticAlignmentAndTextSource) {
  CKColorStatic label;
  ASSERT_TRUE(label.Create(&owner, desk::Rect::FromSize(5, 5, 120, 15), 1, true));
  // Only 0, 1 and 2 are kept as asked; a value outside them, such as 7 or -1, becomes 1, the
  // centre.
  for (auto [asked, kept] : {std::pair{0, 0}, {1, 1}, {2, 2}, {7, 1}, {-1, 1}}) {
    label.SetText("x", asked);
    EXPECT_EQ(label.Alignment(), kept) << asked;
  }
  label.SetText("", 0);
  EXPECT_EQ(label.ShownText(), "");  // nothing but the picture would be drawn
  // The qualified call sets the base window's own text, which the label shows while its caption is
  // empty.
  label.desk::Window::SetText("window text");
  EXPECT_EQ(label.ShownText(), "window text");
  // 368 wraps to 368 - 256 = 112. TextColor() reports the first three numbers, not the last three.
  label.SetTextColor(21, 215, 368, 0, 0, 0);
  EXPECT_EQ(label.TextColor(), desk::Rgb(21, 215, 112));
}

// The columns of a picture that hold text (differ from the first column).
int InkWidth(const QImage& shot) {
  // Starting with left past the last column and right at -1 makes a picture without ink come out
  // as 0, while a single inked column gives 1. Each pixel is compared with column 0 of its own
  // row, so the text must not reach that column.
  int left = shot.width(), right = -1;
  for (int x = 0; x < shot.width(); ++x)
    for (int y = 0; y < shot.height(); ++y)
      if (shot.pixelColor(x, y) != shot.pixelColor(0, 0)) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  return right < left ? 0 : right - left + 1;
}

// A caption draws "&" as the character it is (an installer's "Lens &tool"
// reads so); no letter after it is taken for a key and underlined.
TEST_F(SkinWidgetTest, AnAmpersandInACaptionIsDrawnAsItStands) {
  CKColorStatic label;
  // The box is wide enough for the longest caption on one line; a wrapped caption would make the
  // widths incomparable.
  ASSERT_TRUE(label.Create(&owner, desk::Rect::FromSize(0, 0, 200, 20), 1, true));
  label.SetText("Lens tool", 0);
  const int plain = InkWidth(label.Snapshot());
  label.SetText("Lens &tool", 0);
  const int withAmpersand = InkWidth(label.Snapshot());
  label.SetText("Lens &&tool", 0);
  const int withTwo = InkWidth(label.Snapshot());
  EXPECT_GT(plain, 0);
  // Were "&" taken as a key prefix, it would vanish and this width would equal the plain one.
  EXPECT_GT(withAmpersand, plain);
  // Likewise "&&" must not collapse into one "&", which would give the same width as before.
  EXPECT_GT(withTwo, withAmpersand);
  EXPECT_EQ(label.ShownText(), "Lens &&tool");
}

TEST_F(SkinWidgetTest, StaticStretchesItsPicture) {
  test::PutPicture(714, 10, 5, QColor(200, 0, 0));
  CKColorStatic label;
  ASSERT_TRUE(label.Create(&owner, desk::Rect::FromSize(0, 0, 86, 15), 1, true));
  label.SetBitmap(714);
  const QImage shot = label.Snapshot();
  // The far corner of the 86 by 15 label lies outside the 10 by 5 picture, so it is red only if
  // the picture was stretched.
  EXPECT_EQ(shot.pixelColor(85, 14), QColor(200, 0, 0));
  EXPECT_EQ(shot.pixelColor(0, 0), QColor(200, 0, 0));
}

TEST_F(SkinWidgetTest, EditKeepsTheFirstFontAndMasksPasswords) {
  CKColorEdit edit;
  ASSERT_TRUE(edit.Create(&owner, desk::Rect::FromSize(0, 0, 150, 22), 1454, true));
  desk::Font first{"", 15, desk::Font::Unit::kPixel, 0};
  edit.SetLogFont(first);
  // A second font is ignored: the field still reports the 15-pixel one.
  edit.SetLogFont(desk::Font{"", 30, desk::Font::Unit::kPixel, 1});
  EXPECT_EQ(*edit.LogFont(), first);
  edit.SetPasswordStyle(true);
  edit.SetText("ab\xE3\x81\x82");  // three characters, five bytes
  EXPECT_EQ(edit.ShownText(), "***");
  // Focus must not reveal the password. The owner's notice is counted without pumping messages, so
  // it has to arrive during the call.
  edit.SetFocus();
  EXPECT_EQ(edit.ShownText(), "***");
  EXPECT_EQ(owner.Count(kWmEditFocus), 1);
}

// A key press as the X server gives it: the key and the text it types.
void Type(desk::Window& window, int key, const QString& text) {
  QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
  // Sent straight to the widget and handled before the call returns, so the field needs no focus
  // and the event can live on the stack.
  QCoreApplication::sendEvent(window.Widget(), &event);
}

TEST_F(SkinWidgetTest, EditTakesEveryPrintableCharacterUpToItsLimitUnlessReadOnly) {
  CKColorEdit edit;
  ASSERT_TRUE(edit.Create(&owner, desk::Rect::FromSize(0, 0, 150, 22), 1454, true));
  edit.SetLimitText(8);
  // Signs an operator types in names and passwords, not only letters and digits.
  const std::pair<int, QString> typed[] = {{Qt::Key_1, "1"},     {Qt::Key_A, "A"},          {Qt::Key_Minus, "-"},
                                           {Qt::Key_At, "@"},    {Qt::Key_Space, " "},      {Qt::Key_Period, "."},
                                           {Qt::Key_Underscore, "_"}, {Qt::Key_unknown, "\u3042"}};
  // The eight entries fill the limit exactly. The last has no known key code, so the field must go
  // by the text of the event.
  for (const auto& [key, text] : typed) Type(edit, key, text);
  EXPECT_EQ(edit.Text(), "1A-@ ._\xE3\x81\x82");
  // Characters the field takes are not handed on to the parent.
  EXPECT_EQ(owner.Count(kWmKeyDown), 0);
  Type(edit, Qt::Key_X, "x");  // a ninth character: the limit counts characters, not bytes
  EXPECT_EQ(edit.Text(), "1A-@ ._\xE3\x81\x82");
  // The character removed is three bytes long; taking off one byte would leave broken UTF-8.
  Type(edit, Qt::Key_Backspace, "\b");  // not printable: a key, which takes off one character
  EXPECT_EQ(edit.Text(), "1A-@ ._");
  EXPECT_EQ(owner.Count(kWmKeyDown), 0);
  edit.SetReadOnly(true);
  Type(edit, Qt::Key_9, "9");
  Type(edit, Qt::Key_Return, "\r");
  EXPECT_EQ(edit.Text(), "1A-@ ._");
  EXPECT_EQ(owner.Count(kWmKeyDown), 2);  // handed on to the parent
}

TEST_F(SkinWidgetTest, ProgressClampsAndFills) {
  CKColorProgress bar;
  ASSERT_TRUE(bar.Create(&owner, desk::Rect::FromSize(0, 0, 306, 15), 1754, true));
  bar.SetRange(0, 100);
  // 150 is outside 0 to 100 and is not pulled back to 100: the position reads 0.
  bar.SetPos(150);
  EXPECT_EQ(bar.GetPos(), 0);
  bar.SetPos(50);
  // Half of the 306-pixel width: 306 * 50 / 100 = 153.
  EXPECT_DOUBLE_EQ(bar.FillWidth(), 153);
  EXPECT_EQ(bar.ValueText(), "50%");
  bar.SetStartColor(desk::Rgb(20, 150, 72));
  bar.SetEndColor(desk::Rgb(20, 150, 72));
  // Equal end colours need no gradient, hence no bands.
  EXPECT_EQ(bar.Bands(), 0);
  QImage shot = bar.Snapshot();
  EXPECT_EQ(shot.pixelColor(152, 1), QColor(20, 150, 72));  // one plain rectangle to the fill width
  EXPECT_EQ(shot.pixelColor(154, 1), QColor(230, 230, 230));
  bar.SetEndColor(desk::Rgb(20, 50, 72));
  // The two colours now differ only in green, 150 against 50, and 100 bands result.
  EXPECT_EQ(bar.Bands(), 100);
  bar.SetRange(0, 0);  // a maximum of 0 fills the whole bar
  bar.SetPos(0);
  shot = bar.Snapshot();
  // Column 300 is far past the half-width fill checked above. Its exact gradient colour does not
  // matter, only that it is no longer background.
  EXPECT_NE(shot.pixelColor(300, 1), QColor(230, 230, 230));
  EXPECT_FALSE(desk::test::SaveScreenshot(shot, "skin-progress").empty());
}

TEST_F(SkinWidgetTest, ListKeepsRowsColumnsAndSelection) {
  CKColorList list;
  ASSERT_TRUE(list.Create(&owner, desk::Rect::FromSize(0, 0, 300, 120), 1216, true));
  list.InsertColumn(0, "No.", 45);
  // A column of width 0 still stores its cell text, as the "x" below shows.
  list.InsertColumn(1, "Hidden", 0);
  list.SetHeaderBackColor(240, 240, 240, 0, 0, 0);
  EXPECT_TRUE(list.HeaderOwnerDrawn());
  // Each row goes in at the top and pushes the others down, so they end up reading 3, 2, 1.
  for (int i = 0; i < 3; ++i) list.InsertItem(0, std::to_string(i + 1));
  list.SetItemText(0, 1, "x");
  EXPECT_EQ(list.GetItemText(0, 0), "3");
  EXPECT_EQ(list.GetItemText(0, 1), "x");
  EXPECT_EQ(list.GetSelected(), -1);
  // y = 39 is the 20-pixel header, one 16-pixel row and 3 pixels into the next, which is index 1.
  test::Press(list, 10, 20 + 16 + 3);  // the second row
  EXPECT_EQ(list.GetSelected(), 1);
  EXPECT_EQ(owner.Count(kWmListClick), 1);
  list.InsertItem(0, "4");
  EXPECT_EQ(list.GetSelected(), 2);  // the same row, moved down
  // Deleting the selected row clears the selection; it does not pass to a neighbour.
  list.DeleteItem(2);
  EXPECT_EQ(list.GetSelected(), -1);
}

class SliderTest : public SkinWidgetTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the slider needs the owner as its parent.
    SkinWidgetTest::SetUp();
    test::PutPicture(670, 306, 29, QColor(30, 30, 30));
    test::PutPicture(673, 14, 29, QColor(0, 200, 0));
    test::PutPicture(672, 14, 29, QColor(90, 90, 90));
    // The owner is passed twice, as parent and as the window to notify. The final 0 means no
    // picture for the disabled thumb.
    ASSERT_TRUE(slider.Create(&owner, desk::Rect{}, &owner, 422, 670, 673, 0));
    // This lies below the 200-pixel-high owner, which does no harm: the mouse helpers send events
    // directly to the widget, in its own coordinates.
    slider.Move(desk::Rect::FromSize(29, 283, 306, 29));
    slider.SetRange(0, 6);
    slider.SetPos(3);
  }
  CKColorSlider slider;
};

TEST_F(SliderTest, SnapsToSevenPositionsAndClampsAtTheEnds) {
  // channel 306 - 14 = 292 pixels, 6 steps: 48.67 pixels a step, offset 7.
  struct Case {
    // The nearest step wins: 24 / 48.67 = 0.49 gives 0, 25 / 48.67 = 0.51 gives 1, and 268 / 48.67
    // = 5.51 gives 6. Positions beyond either end of the channel clamp to 0 or 6.
    int x, pos;
  } cases[] = {{0, 0}, {7 + 24, 0}, {7 + 25, 1}, {7 + 146, 3}, {7 + 268, 6}, {400, 6}, {-50, 0}};
  for (const Case& c : cases) EXPECT_EQ(slider.PositionFromX(c.x), c.pos) << c.x;
  slider.SetPos(99);
  EXPECT_EQ(slider.GetPos(), 6);
}

TEST_F(SliderTest, PressDragReleasePostAndFollowOutside) {
  test::Press(slider, 7 + 146, 5);  // position 3 already: no redraw, still posted
  // Far outside the 306-pixel slider, the drag still follows the mouse and stops at the end
  // positions.
  test::MoveTo(slider, 900, 5);
  EXPECT_EQ(slider.GetPos(), 6);
  test::MoveTo(slider, -900, 5);
  EXPECT_EQ(slider.GetPos(), 0);
  test::Release(slider, -900, 5);
  EXPECT_FALSE(slider.Dragging());
  // Notices are posted, so messages must be pumped before counting. The release is the last of
  // them; once it is in, the earlier ones are too.
  ASSERT_TRUE(desk::test::PumpUntil([&] { return owner.Count(kWmKColorSliderLBtnUp) == 1; }));
  EXPECT_EQ(owner.Count(kWmKColorSliderLBtnDown), 1);
  EXPECT_EQ(owner.Count(kWmKColorSliderMouseMove), 2);
  EXPECT_EQ(owner.messages.front().wParam, static_cast<intptr_t>(slider.Handle()));
}

TEST_F(SliderTest, DisabledSliderDrawsTheThumbPictureWhenNoDisabledOneWasGiven) {
  // With 0 given, the id falls back to the normal thumb's.
  EXPECT_EQ(slider.DisabledThumbBitmapId(), 673);
  slider.Enable(false);
  (void)slider.Snapshot();
  EXPECT_EQ(slider.DrawnThumbBitmap(), 673);
  CKColorSlider bare;
  // Thumb pictures are given but the channel id is 0, and that alone keeps the slider from
  // drawing.
  ASSERT_TRUE(bare.Create(&owner, desk::Rect::FromSize(0, 0, 100, 29), &owner, 423, 0, 673, 672));
  EXPECT_EQ(bare.Snapshot().pixelColor(50, 10), QColor(240, 240, 240));  // no channel: nothing drawn
  EXPECT_FALSE(desk::test::SaveScreenshot(owner.Snapshot(), "skin-slider").empty());
}

TEST(SkinTrackBar, ShadesAndBlends) {
  // Each part gains 51 only if it stays within 255: 200 becomes 251, while 212 and 208 would
  // overflow and are left alone.
  EXPECT_EQ(LighterShade(desk::Rgb(212, 208, 200)), desk::Rgb(212, 208, 251));
  // The same rule downwards: 50 would fall below 0 and stays, 51 becomes 0 and 255 becomes 204.
  EXPECT_EQ(DarkerShade(desk::Rgb(50, 51, 255)), desk::Rgb(50, 0, 204));
  // Each part is the mean of the two, for example (212 + 128) / 2 = 170.
  EXPECT_EQ(Blend(desk::Rgb(212, 208, 200), desk::Rgb(128, 128, 128)), desk::Rgb(170, 168, 164));
}

TEST_F(SkinWidgetTest, TrackBarReleaseJumpsToTheStepUnderTheMouse) {
  CKColorTrackBar bar;
  ASSERT_TRUE(bar.Create(&owner, desk::Rect::FromSize(0, 0, 100, 20), 1374, true));
  bar.SetRange(0, 10);  // 10 pixels a step
  // Rounding is to the nearest step with halves going up: 4 gives 0, 5 gives 1, 14 gives 1, 15
  // gives 2.
  for (auto [x, pos] : {std::pair{4, 0}, {5, 1}, {14, 1}, {15, 2}, {96, 10}}) EXPECT_EQ(bar.PositionFromX(x), pos) << x;
  test::Press(bar, 42, 5);
  test::Release(bar, 42, 5);
  // 42 / 10 = 4.2, which rounds to step 4.
  EXPECT_EQ(bar.GetPos(), 4);
}

}  // namespace
}  // namespace tuvo::viewer
