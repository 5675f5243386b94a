// What a touch on the main window reaches where panels overlap: the layout
// panel and the volume strip share the bottom of the live screen, and the
// labels of the volume strip lie beside and over its buttons.
#include <gtest/gtest.h>

#include <QWidget>

#include "viewer/panels/panels.h"
#include "viewer/tests/started_viewer.h"

namespace tuvo::viewer {
namespace {

class PanelReachTest : public test::StartedViewer {
 protected:
  void SetUp() override { StartWith(4); }
  // The window a touch at (x, y) of the main window lands in.
  QWidget* At(int x, int y) { return dlg_->Widget()->childAt(x, y); }
};

TEST_F(PanelReachTest, EveryLayoutButtonTakesItsTouchOverTheVolumeStrip) {
  ASSERT_EQ(dlg_->ChangeViewMode(0, 1, ""), 0);
  MaralPanels& p = *dlg_->Panels();
  for (int layout = 1; layout <= 6; ++layout) {
    const desk::Rect b = p.layout.Button(layout).WindowRect();
    const desk::Rect panel = p.layout.WindowRect();
    // the middle and the right end of the button, in main-window pixels
    for (int x : {(b.left + b.right) / 2, b.right - 2}) {
      EXPECT_EQ(At(panel.left + x, panel.top + (b.top + b.bottom) / 2), p.layout.Button(layout).Widget())
          << "layout " << layout << " at x " << x;
    }
  }
}

TEST_F(PanelReachTest, VolumeLabelsLeaveTheButtonsTheirTouches) {
  ASSERT_EQ(dlg_->ChangeViewMode(1, 1, ""), 0);
  MaralPanels& p = *dlg_->Panels();
  p.volume.SetAudioState(1, 0, 1);
  p.volume.EnableAudio(1, 1);
  for (CKColorBtn* button : {&p.volume.m_BtnAudioSend, &p.volume.m_BtnMute}) {
    const desk::Rect b = button->WindowRect();
    const desk::Rect panel = p.volume.WindowRect();
    for (int x = b.left + 1; x < b.right; x += 4) {
      QWidget* at = At(panel.left + x, panel.top + (b.top + b.bottom) / 2);
      EXPECT_EQ(at, button->Widget())
          << "x " << x << " reaches " << (at ? at->metaObject()->className() : "none") << " "
          << (at ? at->geometry().x() : 0) << "," << (at ? at->geometry().width() : 0);
    }
  }
  // The send button ends where the volume label begins.
  EXPECT_LE(p.volume.m_BtnAudioSend.WindowRect().right, p.volume.m_StcVolume.WindowRect().left);
}

}  // namespace
}  // namespace tuvo::viewer
