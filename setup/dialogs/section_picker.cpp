#include "setup/dialogs/section_picker.h"

#include <QLineEdit>
#include <QMetaObject>
#include <QMouseEvent>

namespace tuvo::setup {

SectionPicker::SectionPicker(QWidget* parent) : QDateTimeEdit(parent) { lineEdit()->installEventFilter(this); }

bool SectionPicker::eventFilter(QObject* watched, QEvent* event) {
  // The click reaches the text field, which places the cursor when it has
  // handled it; the part under the cursor is selected after that. A sweep
  // that selected text keeps it.
  if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!lineEdit()->hasSelectedText() && currentSection() != NoSection) setSelectedSection(currentSection());
        },
        Qt::QueuedConnection);
  }
  return QDateTimeEdit::eventFilter(watched, event);
}

}  // namespace tuvo::setup
