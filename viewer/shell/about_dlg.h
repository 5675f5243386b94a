#pragma once
// The viewer's about box: the product name with its short version, and the
// copyright line, both from the program's own version strings.
#include <string>

#include "platform/desktop/dialog.h"
#include "viewer/shell/file_version_info.h"

class QLabel;

namespace tuvo::viewer {

class CAboutDlg : public desk::Dialog {
 public:
  static constexpr int kDialogId = 100;
  static constexpr int kVersionId = 1758;
  static constexpr int kCopyrightId = 1759;

  // The texts as shown (empty before the box was made).
  std::string VersionText() const;
  std::string CopyrightText() const;

 protected:
  void OnInitDialog() override;

 private:
  QLabel* version_ = nullptr;
  QLabel* copyright_ = nullptr;
};

}  // namespace tuvo::viewer
