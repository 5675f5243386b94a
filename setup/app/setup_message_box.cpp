/*
 * Builds the whole box in its constructor: the font first, then the text broken to fit that font,
 * then the buttons and a layout that fixes the size. The result comes back through exec(), as
 * Accepted for OK or Yes.
 */
#include "setup/app/setup_message_box.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "platform/desktop/font.h"
#include "setup/app/message_lines.h"

namespace tuvo::setup {

SetupMessageBox::SetupMessageBox(Kind kind, const QString& title, const QString& text, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(title);
  // The font every dialog of the program draws with (the windows' default).
  setFont(desk::ToQFont(desk::Font{}));
  auto* icon = new QLabel(this);
  const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()
                      ->standardIcon(kind == Kind::kQuestion ? QStyle::SP_MessageBoxQuestion
                                                             : QStyle::SP_MessageBoxInformation,
                                     nullptr, this)
                      .pixmap(side, side));
  icon->setAlignment(Qt::AlignTop);
  text_ = new QLabel(this);
  // Plain text keeps Qt from reading characters such as "<" in a message as markup.
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(false);
  // font() must already be the one set above, or the lines would be measured with other widths
  // than they are drawn with.
  text_->setText(MessageLines(text, QFontMetrics(font()), kMaxLineWidth).join(QLatin1Char('\n')));
  text_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  auto* buttons = new QDialogButtonBox(this);
  buttons->setCenterButtons(true);
  if (kind == Kind::kQuestion) {
    accept_ = buttons->addButton(QDialogButtonBox::Yes);
    reject_ = buttons->addButton(QDialogButtonBox::No);
  } else {
    // reject_ stays null in this branch, which the icon loop below and SetCaptions both check.
    accept_ = buttons->addButton(QDialogButtonBox::Ok);
  }
  // Plain captions, as the dialogs' buttons have.
  for (QPushButton* button : {accept_, reject_}) {
    if (button != nullptr) button->setIcon(QIcon());
  }
  // Enter therefore answers OK or Yes.
  accept_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* grid = new QGridLayout(this);
  grid->setHorizontalSpacing(16);
  grid->addWidget(icon, 0, 0);
  grid->addWidget(text_, 0, 1);
  grid->addWidget(buttons, 1, 0, 1, 2);
  // The box takes its text's size and keeps it.
  grid->setSizeConstraint(QLayout::SetFixedSize);
}

void SetupMessageBox::SetCaptions(const QString& yes, const QString& no) {
  // An OK box has no captions to change; in a question, each empty string leaves its button's
  // caption alone.
  if (reject_ == nullptr) return;
  if (!yes.isEmpty()) accept_->setText(yes);
  if (!no.isEmpty()) reject_->setText(no);
}

}  // namespace tuvo::setup
