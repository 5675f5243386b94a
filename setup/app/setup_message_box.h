#pragma once
// The setup program's message box: the dialogs' font, its text in the lines
// MessageLines gives (never wrapped again by the toolkit), the box as wide
// as its widest line, an icon and OK or Yes/No.
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace tuvo::setup {

class SetupMessageBox : public QDialog {
 public:
  enum class Kind { kInformation, kQuestion };
  // Wider lines than this are broken: about forty Japanese characters at
  // the dialogs' font, what a person reads at a glance.
  static constexpr int kMaxLineWidth = 480;

  SetupMessageBox(Kind kind, const QString& title, const QString& text, QWidget* parent = nullptr);
  // Yes/No only: the buttons' captions (empty: the toolkit's own).
  void SetCaptions(const QString& yes, const QString& no);

  QLabel* Text() const { return text_; }
  QPushButton* Accept() const { return accept_; }
  QPushButton* Reject() const { return reject_; }

 private:
  QLabel* text_ = nullptr;
  QPushButton* accept_ = nullptr;
  QPushButton* reject_ = nullptr;  // null for an OK box
};

}  // namespace tuvo::setup
