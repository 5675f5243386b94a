// Every bitmap id the panels, dialogs and skin widgets ask for is in the
// build's skin folder with the size its control needs, and no button whose
// caption is empty lacks a glyph. The ids come from the panels themselves:
// every panel and dialog is made as the viewer makes it, and the skin
// widgets of its window tree say which pictures they use.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>

#include "platform/desktop/bitmaps.h"
#include "viewer/panels/tests/panel_fixture.h"
#include "viewer/panels/tests/panel_fakes.h"
#include "viewer/panels/tests/panel_test_support.h"
#include "viewer/panels/panels.h"
#include "viewer/skin/kcolor_slider.h"
#include "viewer/skin/pictures/skin_table.h"

namespace tuvo::viewer {
namespace {

void Walk(desk::Window& window, const std::function<void(desk::Window&)>& visit) {
  visit(window);
  for (desk::Window* child : window.ChildrenTopFirst()) Walk(*child, visit);
}

std::string Where(desk::Window& w) {
  std::ostringstream out;
  for (desk::Window* at = &w; at != nullptr; at = at->Parent()) out << at->Id() << (at->Parent() ? "<" : "");
  return out.str();
}

class SkinCoverageTest : public test::PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    info.language = main.language = "ENG";  // the login then shows 813 and may show 821
  }
  // Makes every panel and dialog of the viewer, linked and with its texts.
  void MakeAll() {
    auto panel = [&](desk::Window& w, int id) {
      ASSERT_TRUE(w.Create(&host, desk::Rect::FromSize(0, 0, 400, 700), id, true));
    };
    panel(title, CVTitleDlg::kDialogId);
    panel(layout, CVLayoutDlg::kDialogId);
    panel(page, CVPageDlg::kDialogId);
    panel(camCtrl, CVCamCtrlDlg::kDialogId);
    panel(rec, CVRecDlg::kDialogId);
    panel(eventList, CVEventListDlg::kDialogId);
    panel(playOpe, CVPlayOpeDlg::kDialogId);
    panel(volume, CVVolumeDlg::kDialogId);
    ASSERT_EQ(title.SetPorts(&main, &log), 0);
    ASSERT_EQ(layout.SetPorts(&main, &log), 0);
    ASSERT_EQ(page.SetPorts(&main, &log), 0);
    ASSERT_EQ(camCtrl.SetPorts(&main, &log), 0);
    ASSERT_EQ(camCtrl.SetPortLink(&camCtrlMng), 0);
    ASSERT_EQ(rec.SetPorts(&main, &log), 0);
    ASSERT_EQ(rec.SetPortLink(&recMng), 0);
    ASSERT_EQ(eventList.SetPorts(&main, &log), 0);
    ASSERT_EQ(eventList.SetPortLink(&eventMng), 0);
    ASSERT_EQ(playOpe.SetPorts(&main, &log), 0);
    ASSERT_EQ(playOpe.SetPortLink(&playMng), 0);
    ASSERT_EQ(volume.SetPorts(&main, &log), 0);
    ASSERT_EQ(volume.SetPortLink(&view, &info), 0);
    title.SetComponentText();
    page.SetComponentText();
    camCtrl.SetComponentText();
    rec.SetComponentText();
    eventList.SetComponentText();
    playOpe.SetComponentText();
    volume.SetComponentText();
    volume.SetAudioState(1, 1, 1);

    ASSERT_EQ(keypad.SetPorts(&main, &log), 0);
    keypad.SetWindowRect(0, 0, 440, 454);
    ASSERT_TRUE(keypad.CreateModeless(&host, desk::Rect::FromSize(0, 0, 440, 454)));
    ASSERT_EQ(login.SetPorts(&main, &log), 0);
    ASSERT_EQ(login.SetPortLink(&info), 0);
    login.SetAccountNameSource([] { return std::string("nobody"); });
    ASSERT_TRUE(login.CreateModeless(&host, desk::Rect::FromSize(0, 0, 580, 450)));
    ASSERT_EQ(search.SetPorts(&main, &log), 0);
    ASSERT_EQ(search.SetPortLink(&eventMng), 0);
    search.SetWindowRect(0, 0, 400, 359);
    ASSERT_TRUE(search.CreateModeless(&host, desk::Rect::FromSize(0, 0, 400, 359)));
    ASSERT_TRUE(errors.CreateModeless(&host, desk::Rect::FromSize(0, 0, 800, 420)));
    ASSERT_EQ(errors.SetPorts(&main, &log), 0);
    ASSERT_EQ(message.SetPorts(&main, &log), 0);
    ASSERT_TRUE(message.CreateModeless(&host, desk::Rect::FromSize(0, 0, 400, 300)));
    message.SetMessage("?", 1, 1);
  }
  std::vector<desk::Window*> Tops() {
    return {&title,  &layout, &page,  &camCtrl, &rec,    &eventList, &playOpe,
            &volume, &keypad, &login, &search,  &errors, &message};
  }

  test::FakeInfo info;
  test::FakeView view;
  test::FakeRec recMng;
  test::FakeEvent eventMng;
  test::FakePlay playMng;
  test::FakeCamCtrl camCtrlMng;
  // The viewer's own set of panels and dialogs.
  MaralPanels all;
  CVTitleDlg& title = all.title;
  CVLayoutDlg& layout = all.layout;
  CVPageDlg& page = all.page;
  CVCamCtrlDlg& camCtrl = all.camCtrl;
  CVRecDlg& rec = all.rec;
  CVEventListDlg& eventList = all.eventList;
  CVPlayOpeDlg& playOpe = all.playOpe;
  CVVolumeDlg& volume = all.volume;
  CVASoftKeyboardDlg& keypad = all.keyboard;
  CVAPasswordDlg& login = all.password;
  CVEventSearchDlg& search = all.eventSearch;
  CVAErrorDlg& errors = all.errors;
  CVAMessageDlg& message = all.message;
};

TEST_F(SkinCoverageTest, EveryPictureAWidgetUsesExistsAtItsSizeAndCaptionlessButtonsHaveGlyphs) {
  MakeAll();
  if (HasFatalFailure()) return;
  // Painting every window asks for the pictures drawn by the panels
  // themselves (the dialogs' backgrounds).
  for (desk::Window* top : Tops()) (void)top->Snapshot();
  const auto table = skin::SkinPictures();
  auto size = [](int id) {
    const QSize s = desk::Bitmaps::Get(id).size();
    return std::to_string(s.width()) + "x" + std::to_string(s.height());
  };
  auto sizeOf = [](const desk::Rect& r) {
    return std::to_string(r.Width()) + "x" + std::to_string(r.Height());
  };
  int buttons = 0, captionless = 0, statics = 0, sliders = 0;
  for (desk::Window* top : Tops()) {
    Walk(*top, [&](desk::Window& w) {
      if (auto* b = dynamic_cast<CKColorBtn*>(&w)) {
        ++buttons;
        const std::string placed = sizeOf(b->PlacedRect());
        // The whole run: normal, on, pressed, disabled, blink.
        for (int id : b->BitmapIds()) {
          if (id == 0) continue;
          ASSERT_TRUE(desk::Bitmaps::Has(id)) << "button " << Where(w) << " asks for " << id;
          EXPECT_EQ(size(id), placed) << "button " << Where(w) << ", picture " << id;
          if (b->Caption().empty()) {
            const skin::SkinPicture* row = skin::FindPicture(table, id);
            ASSERT_NE(row, nullptr) << id;
            EXPECT_NE(row->glyph, skin::Glyph::kNone)
                << "button " << Where(w) << " has no caption and picture " << id << " no glyph";
          }
        }
        captionless += b->Caption().empty() ? 1 : 0;
      } else if (auto* s = dynamic_cast<CKColorStatic*>(&w)) {
        if (s->BitmapId() == 0) return;
        ++statics;
        EXPECT_TRUE(desk::Bitmaps::Has(s->BitmapId()))
            << "static " << Where(w) << " asks for " << s->BitmapId();
      } else if (auto* sl = dynamic_cast<CKColorSlider*>(&w)) {
        ++sliders;
        const int channel = sl->ChannelBitmapId();
        ASSERT_TRUE(desk::Bitmaps::Has(channel)) << channel;
        ASSERT_TRUE(desk::Bitmaps::Has(sl->ThumbBitmapId())) << sl->ThumbBitmapId();
        ASSERT_TRUE(desk::Bitmaps::Has(sl->DisabledThumbBitmapId())) << sl->DisabledThumbBitmapId();
        // The channel covers the slider; the thumbs stand as tall as the channel.
        EXPECT_EQ(size(channel), sizeOf(sl->WindowRect())) << Where(w);
        EXPECT_EQ(desk::Bitmaps::Get(sl->ThumbBitmapId()).height(), desk::Bitmaps::Get(channel).height());
        EXPECT_EQ(size(sl->DisabledThumbBitmapId()), size(sl->ThumbBitmapId()));
      }
    });
  }
  // The panels really were walked (a panel that made no widgets would pass).
  EXPECT_GT(buttons, 120);
  EXPECT_GT(captionless, 40);
  EXPECT_GT(statics, 15);
  EXPECT_EQ(sliders, 3);
  for (int id : desk::Bitmaps::AskedFor()) EXPECT_TRUE(desk::Bitmaps::Has(id)) << "asked for " << id;
}

}  // namespace
}  // namespace tuvo::viewer
