#pragma once
// The modeless progress window of the settings transfer: a bar and a line
// of text; while it exists the main window takes no input.
#include <string>

#include "platform/desktop/dialog.h"

class QLabel;
class QProgressBar;

namespace tuvo::setup {

class CProgressDlg : public desk::Dialog {
 public:
  static constexpr int kDialogId = 167;
  explicit CProgressDlg(desk::Window* mainWindow);
  ~CProgressDlg() override;
  void Start(const std::string& title, int steps);
  void Step(const std::string& text);
  int Steps() const { return count_; }

 protected:
  void OnInitDialog() override;

 private:
  desk::Window* main_;
  QProgressBar* bar_ = nullptr;  // 1123
  QLabel* text_ = nullptr;       // 1154
  int count_ = 0;
};

}  // namespace tuvo::setup
