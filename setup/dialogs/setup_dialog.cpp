#include "setup/dialogs/setup_dialog.h"

#include <algorithm>

#include "platform/desktop/desktop_app.h"
#include "platform/desktop/key_state.h"

namespace tuvo::setup {

desk::Rect CentredOn(const desk::Rect& size, const desk::Rect& around, const desk::Rect& screen) {
  const int w = size.right - size.left, h = size.bottom - size.top;
  int x = around.left + ((around.right - around.left) - w) / 2;
  int y = around.top + ((around.bottom - around.top) - h) / 2;
  // A dialog wider than its parent (the camera view) stays on the screen:
  // pushed back from its right and bottom edges first, then from the left
  // and top, where its title and its picture begin.
  x = std::max(screen.left, std::min(x, screen.right - w));
  y = std::max(screen.top, std::min(y, screen.bottom - h));
  return {x, y, x + w, y + h};
}

int SetupDialog::Run(desk::Window* parent) {
  const desk::Rect around = parent != nullptr && parent->Exists() ? parent->WindowRect() : desk::Rect{0, 0, 1024, 768};
  const desk::Rect area = desk::WorkArea();
  const desk::Rect screen = area.right > area.left ? area : around;
  DoModal(parent, CentredOn(DefaultRect(), around, screen));
  return result_;
}

void SetupDialog::OnInitDialog() {
  controls_.Attach(Widget());
  Build();
  LoadControls();
}

void SetupDialog::OnKey(int virtualKey, bool down) {
  if (!down) return;
  if (virtualKey == desk::kVkEscape) OnCancel();
  if (virtualKey == desk::kVkReturn) OnOK();
}

bool SetupDialog::OnClose() {
  OnCancel();
  return false;
}

void SetupDialog::OnOK() {
  if (!SaveControls()) return;
  const std::string key = Check();
  if (!key.empty()) {
    Message(key);
    return;
  }
  Accepted();
  Finish(kIdOk);
}

void SetupDialog::Message(const std::string& key) const {
  app_.Message(app_.GetResString(key));
}

void SetupDialog::Finish(int code) {
  result_ = code;
  EndDialog(code);
}

int SetupDialog::Option(const char* name, int def, int minimum, int maximum) const {
  return app_.Option(name, def, minimum, maximum);
}

bool SetupDialog::ReadInt(int id, int& out) {
  const std::optional<int> value = controls_.Int(id);
  if (!value) {
    // The program's own words, as every other refusal (the text table).
    app_.Message(T("RES_ERR_INTEGER"));
    controls_.Focus(id);
    return false;
  }
  out = *value;
  return true;
}

void SetupDialog::AddOkCancel(const desk::Rect& ok, const desk::Rect& cancel, const std::string& okText) {
  controls_.AddButton(kIdOk, okText, ok);
  controls_.SetDefault(kIdOk);
  controls_.OnClick(kIdOk, [this] { OnOK(); });
  controls_.AddButton(kIdCancel, T("RES_CANCEL"), cancel);
  controls_.OnClick(kIdCancel, [this] { OnCancel(); });
}

}  // namespace tuvo::setup
