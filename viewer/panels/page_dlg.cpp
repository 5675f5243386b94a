/*
 * Builds the page panel and passes its clicks on to the main dialog. A click changes nothing on
 * the panel itself: OnBtnDown logs it and asks for the page change, and the display follows when
 * SetState, SetAutoState or SetMtCh is called.
 */
#include "viewer/panels/page_dlg.h"

#include "viewer/panels/panel_util.h"

namespace tuvo::viewer {

void CVPageDlg::OnCreate() {
  // Shared by the first and last page buttons, which carry captions; previous and next get
  // pictures alone and keep the default colours.
  const BtnSkin edge{2, {561, 562, 566, 560, 0}, {255, 255, 255}, {255, 255, 255}, {106, 106, 106}};
  MakeButton(m_BtnTop, *this, 1315, desk::Rect::FromSize(10, 168, 100, 42), edge);
  MakeButton(m_BtnPrev, *this, 1314, desk::Rect::FromSize(10, 216, 100, 42), BtnSkin{2, {568, 0, 569, 567, 0}});
  MakeButton(m_BtnNext, *this, 1313, desk::Rect::FromSize(10, 264, 100, 42), BtnSkin{2, {564, 0, 565, 563, 0}});
  MakeButton(m_BtnLast, *this, 1312, desk::Rect::FromSize(10, 313, 100, 42), edge);
  MakeButton(m_BtnAuto, *this, 1311, desk::Rect::FromSize(10, 379, 100, 42),
             BtnSkin{0, {515, 516, 517, 514, 0}, {15, 15, 15}, {15, 15, 15}, {106, 106, 106}});
  MakeStatic(m_StcCamLa, *this, 1309, desk::Rect::FromSize(16, 25, 88, 15), {0, 0, 0});
  MakeStatic(m_StcCam, *this, 1310, desk::Rect::FromSize(17, 45, 86, 15), {21, 215, 112}, 714);
  MakeStatic(m_StcPageLa, *this, 1317, desk::Rect::FromSize(16, 112, 88, 15), {0, 0, 0});
  MakeStatic(m_StcPage, *this, 1316, desk::Rect::FromSize(17, 132, 86, 15), {21, 215, 112}, 714);
}

// This also writes the camera and page fields, so calling it after SetMtCh or SetState replaces
// the values shown until those are called again.
int32_t CVPageDlg::SetComponentText() {
  m_StcPageLa.SetText(Component("CVPageDlg/m_StcPageLa"), 1);
  m_StcCamLa.SetText(Component("CVPageDlg/m_StcCamLa"), 1);
  m_StcCam.SetText(Component("CVPageDlg/m_StcCam"), 1);
  m_StcPage.SetText(Component("CVPageDlg/m_StcPage"), 1);
  m_BtnTop.SetCaption(Component("CVPageDlg/m_BtnTop"));
  m_BtnLast.SetCaption(Component("CVPageDlg/m_BtnLast"));
  m_BtnAuto.SetCaption(Component("CVPageDlg/m_BtnAuto"));
  return 0;
}

// Page 1 of 5 with firstPage 1 disables top and previous and leaves next and last enabled; with a
// single page all four are disabled.
int32_t CVPageDlg::SetState(int32_t page, int32_t pageCount, int32_t firstPage) {
  const bool back = page > firstPage;
  const bool forward = page < pageCount;
  m_BtnTop.Enable(back);
  m_BtnPrev.Enable(back);
  m_BtnNext.Enable(forward);
  m_BtnLast.Enable(forward);
  m_StcPage.SetText(std::to_string(page) + " / " + std::to_string(pageCount), 1);
  return 0;
}

int32_t CVPageDlg::SetAutoState(int32_t sequenceState, int32_t layout) {
  // Layouts 5 and 6 have no automatic sequence here: the button is switched off as well as
  // disabled, whatever sequenceState says.
  if (layout == 5 || layout == 6) {
    m_BtnAuto.SetState(0);
    m_BtnAuto.Enable(false);
  } else {
    m_BtnAuto.Enable(true);
    m_BtnAuto.SetState(sequenceState != 0 ? 1 : 0);
  }
  return 0;
}

int32_t CVPageDlg::SetMtCh(int32_t camera) {
  // Camera 0 means none and is shown as dashes.
  m_StcCam.SetText(camera == 0 ? kNoValue : std::to_string(camera), 1);
  return 0;
}

intptr_t CVPageDlg::OnBtnDown(desk::WindowHandle handle) {
  if (handle == 0 || main_ == nullptr) return 0;
  const struct {
    CKColorBtn* button;
    const char* member;
    int direction;
  } pages[] = {{&m_BtnTop, "m_BtnTop", 1}, {&m_BtnPrev, "m_BtnPrev", 2}, {&m_BtnNext, "m_BtnNext", 3},
               {&m_BtnLast, "m_BtnLast", 4}};
  // The table ties each button to its log name and to the direction code ChangePage receives, 1 to
  // 4 for first, previous, next and last. A handle that matches no button falls through to 0.
  for (const auto& p : pages) {
    if (p.button->Handle() != handle) continue;
    Operation(std::string("CLICK     CVPageDlg::") + p.member);
    return main_->ChangePage(p.direction, 0, 1);
  }
  if (m_BtnAuto.Handle() == handle) {
    Operation("CLICK     CVPageDlg::m_BtnAuto");
    return main_->ChangePageAuto();
  }
  return 0;
}

}  // namespace tuvo::viewer
