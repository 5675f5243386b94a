#pragma once
// The about box: program name, its version and the framework's version.
#include <string>

#include "platform/desktop/dialog.h"

namespace tuvo::setup {

class TextTable;

// "5.3 (1.101)" for version 5.3.1.101.
std::string FormatFileVersion(int major, int minor, int build, int revision);
// "<title> Ver.<version>", the title "Maral Setup" unless CMN_APP_NAME says otherwise.
std::string AboutVersionLine(const TextTable& texts);

class CAboutDlg : public desk::Dialog {
 public:
  static constexpr int kDialogId = 100;
  explicit CAboutDlg(const TextTable& texts) : texts_(texts) {}

 protected:
  void OnInitDialog() override;

 private:
  const TextTable& texts_;
};

// The program's file version.
constexpr int kVersion[4] = {1, 0, 0, 1};

}  // namespace tuvo::setup
