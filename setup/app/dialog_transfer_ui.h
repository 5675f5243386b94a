#pragma once
// The settings transfer's window side: the progress window over the main
// window, message boxes and the left Shift key.
#include <memory>

#include "setup/app/progress_dlg.h"
#include "setup/app/setup_prompts.h"
#include "setup/core/property_transfer.h"

namespace tuvo::setup {

class DialogTransferUi : public TransferUi {
 public:
  DialogTransferUi(desk::Window* mainWindow, SetupPrompts& prompts) : main_(mainWindow), prompts_(prompts) {}
  void StartProgress(const std::string& title, int steps) override;
  void Step(const std::string& text) override;
  void EndProgress() override { progress_.reset(); }
  void Message(const std::string& text) override;
  bool LeftShiftDown() override;

 private:
  desk::Window* main_;
  SetupPrompts& prompts_;
  std::unique_ptr<CProgressDlg> progress_;
};

// The left Shift key as the desktop layer's key state has it (the right
// one does not count).
bool IsLeftShiftDown();

}  // namespace tuvo::setup
