/*
 * Shows a settings transfer's progress and messages to the user; the progress window exists from
 * StartProgress to EndProgress.
 */
#include "setup/app/dialog_transfer_ui.h"

#include "platform/desktop/key_state.h"

namespace tuvo::setup {
bool IsLeftShiftDown() { return desk::IsKeyDown(desk::kVkLShift); }

void DialogTransferUi::StartProgress(const std::string& title, int steps) {
  progress_ = std::make_unique<CProgressDlg>(main_);
  progress_->Start(title, steps);
}

void DialogTransferUi::Step(const std::string& text) {
  // A step outside that span is ignored.
  if (progress_) progress_->Step(text);
}

void DialogTransferUi::Message(const std::string& text) {
  // The prompt is optional; without one the message is dropped.
  if (prompts_.ok) prompts_.ok(text);
}

bool DialogTransferUi::LeftShiftDown() { return IsLeftShiftDown(); }

}  // namespace tuvo::setup
