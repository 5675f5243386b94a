/*
 * Fills the about box when the dialog is initialised: a frame, two labels set from the version
 * strings and an OK button that ends the dialog with 1. The text getters read the labels back, so
 * they give what is shown and not the source strings.
 */
#include "viewer/shell/about_dlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace tuvo::viewer {

std::string CAboutDlg::VersionText() const { return version_ ? version_->text().toStdString() : std::string(); }

std::string CAboutDlg::CopyrightText() const {
  return copyright_ ? copyright_->text().toStdString() : std::string();
}

void CAboutDlg::OnInitDialog() {
  QWidget* w = Widget();
  const CFileVersionInfo info;
  w->setWindowTitle(QString::fromStdString(info.GetVersionString(9)));
  auto* frame = new QGroupBox(w);
  frame->setGeometry(8, 4, 300, 70);
  version_ = new QLabel(QString::fromStdString(AboutVersionText(info)), w);
  version_->setGeometry(20, 20, 280, 20);
  copyright_ = new QLabel(QString::fromStdString(info.GetVersionString(6)), w);
  copyright_->setGeometry(20, 44, 280, 20);
  auto* ok = new QPushButton(QStringLiteral("OK"), w);
  ok->setGeometry(228, 82, 80, 26);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, [this] { EndDialog(1); });
}

}  // namespace tuvo::viewer
