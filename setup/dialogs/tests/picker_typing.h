#pragma once
// A person's click on one part of a date or time picker (0 the first, 1 the
// second: hour and minute, month and day), then the digits typed, as the
// dialog tests of the pickers need it.
#include <QApplication>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <string>

namespace tuvo::setup::test {

inline void ClickPartAndType(QDateTimeEdit* picker, int part, const std::string& digits) {
  auto* field = picker->findChild<QLineEdit*>();
  const QString text = field->text();
  const int before = part == 0 ? 0 : static_cast<int>(text.indexOf(QLatin1Char(text.contains(':') ? ':' : '/'))) + 1;
  const QPointF at(field->fontMetrics().horizontalAdvance(text.left(before)) + 4, field->height() / 2);
  picker->setFocus();
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent click(type, at, field->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(field, &click);
  }
  QApplication::processEvents();
  for (const char c : digits) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (c - '0'), Qt::NoModifier, QString(QLatin1Char(c)));
    QApplication::sendEvent(picker, &press);
  }
}

}  // namespace tuvo::setup::test
