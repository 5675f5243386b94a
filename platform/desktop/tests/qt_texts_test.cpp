// Qt's own dialogs (the setup's file choosers) follow the operator's
// language: the machine must have Qt's texts for it, and they must reach
// the dialogs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>

#include "platform/desktop/desktop_app.h"

namespace tuvo::desk {
namespace {

TEST(QtTextsTest, AFileChooserSpeaksTheLanguageOfTheLocaleAndEnglishAgainWithout) {
  const QString english = "Look in:";
  ASSERT_TRUE(DesktopApp::UseQtTexts(QLocale(QLocale::Japanese, QLocale::Japan)))
      << "no Japanese texts of Qt on this machine (qt6-translations-l10n)";
  const QString japanese = QCoreApplication::translate("QFileDialog", "Look in:");
  EXPECT_NE(japanese, english);
  EXPECT_NE(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
  // A locale with no texts of its own: Qt's English, not the last language.
  EXPECT_FALSE(DesktopApp::UseQtTexts(QLocale::c()));
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), english);
}

}  // namespace
}  // namespace tuvo::desk
