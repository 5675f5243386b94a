#pragma once
// A date or time picker whose clicked part (hour, minute, month, day) is
// selected, so digits typed after a click replace it, as an installer
// expects of a picker. Qt's own picker put only the cursor there, and every
// digit typed after a click was refused.
#include <QDateTimeEdit>

namespace tuvo::setup {

class SectionPicker : public QDateTimeEdit {
 public:
  explicit SectionPicker(QWidget* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace tuvo::setup
