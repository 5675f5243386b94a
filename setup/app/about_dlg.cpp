/*
 * Builds the about box from the text table and the version constants. Window title and version
 * line take the program name from the same helper, so they cannot differ. The labels and the
 * button are children of the dialog's widget, which deletes them.
 */
#include "setup/app/about_dlg.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "framework/base/object/util_factory_setups.h"
#include "setup/core/text_table.h"

namespace tuvo::setup {

std::string FormatFileVersion(int major, int minor, int build, int revision) {
  // The constants 1, 0, 0, 1 give "1.0 (0.1)".
  return std::to_string(major) + "." + std::to_string(minor) + " (" + std::to_string(build) + "." +
         std::to_string(revision) + ")";
}

namespace {
std::string AboutTitle(const TextTable& texts) {
  // The preset name stays when the table has no CMN_APP_NAME, so the title is not empty for a
  // missing key.
  std::string title = "Maral Setup";
  texts.GetResStringDef("CMN_APP_NAME", title);
  return title;
}
}  // namespace

std::string AboutVersionLine(const TextTable& texts) {
  return AboutTitle(texts) + " Ver." + FormatFileVersion(kVersion[0], kVersion[1], kVersion[2], kVersion[3]);
}

void CAboutDlg::OnInitDialog() {
  QWidget* w = Widget();
  w->setWindowTitle(QString::fromStdString(AboutTitle(texts_)));
  auto* version = new QLabel(QString::fromStdString(AboutVersionLine(texts_)), w);  // 1166
  version->setGeometry(20, 16, 300, 20);
  auto* framework = new QLabel(QString::fromStdString(std::string("( Tuvo.lib Ver.") + getTuvoLibVersion() + " )"), w);
  framework->setGeometry(20, 40, 300, 20);  // 1157, hidden in the form
  // The credit label below takes the same rectangle, so only one of the two may show.
  framework->hide();
  auto* credit = new QLabel(QStringLiteral("Tuvo network video recording system"), w);
  credit->setGeometry(20, 40, 300, 20);
  auto* ok = new QPushButton(QStringLiteral("OK"), w);
  ok->setGeometry(240, 72, 80, 26);
  QObject::connect(ok, &QPushButton::clicked, [this] { EndDialog(1); });
}

}  // namespace tuvo::setup
