/*
 * Builds the layout buttons from one table and turns a press into a layout number, which is the
 * button's index in both table and array plus one.
 */
#include "viewer/panels/layout_dlg.h"

#include "viewer/panels/panel_util.h"

namespace tuvo::viewer {
namespace {

struct LayoutButton {
  const char* member;
  int id;
  int normal, on, pressed, disabled;
  int x;
};
// In the order of layouts 1 to 6.
constexpr LayoutButton kButtons[] = {
    {"m_BtnLay1", 1301, 524, 525, 526, 523, 9},   {"m_BtnLay4", 1305, 536, 537, 538, 535, 117},
    {"m_BtnLay9", 1308, 544, 545, 546, 543, 225}, {"m_BtnLay16", 1304, 532, 533, 534, 531, 333},
    {"m_BtnLay5", 1306, 540, 541, 542, 539, 441}, {"m_BtnLay12", 1302, 528, 529, 530, 527, 549},
};

}  // namespace

void CVLayoutDlg::OnCreate() {
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const LayoutButton& b = kButtons[i];
    MakeButton(buttons_[i], *this, b.id, desk::Rect::FromSize(b.x, 5, 100, 35),
               BtnSkin{0, {b.normal, b.on, b.pressed, b.disabled, 0}});
  }
}

int32_t CVLayoutDlg::SetViewMode(int32_t layout) {
  // A layout outside 1 to 6 matches no button and turns them all off.
  for (int i = 0; i < 6; ++i) buttons_[i].SetState(i + 1 == layout ? 1 : 0);
  return 0;
}

intptr_t CVLayoutDlg::OnBtnDown(desk::WindowHandle handle) {
  if (handle == 0) return 0;
  for (int i = 0; i < 6; ++i) {
    if (buttons_[i].Handle() != handle) continue;
    Operation(std::string("CLICK     CVLayoutDlg::") + kButtons[i].member);
    // The number sent is the position, not the cell count: m_BtnLay4 at index 1 sends 2, and
    // m_BtnLay16 at index 3 sends 4.
    if (main_ != nullptr) main_->ChangeViewMode(0, i + 1, "");
  }
  return 0;
}

}  // namespace tuvo::viewer
