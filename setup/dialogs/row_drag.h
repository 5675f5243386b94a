#pragma once
// Dragging a row of a report list onto another row. A drag begins only once
// the pointer has left the press point by the system's drag distance (a
// click that slips onto the next row is no drag); while it lasts a picture
// of the row follows the pointer; a release on another row hands (from, to)
// to the owner, which moves the row itself (so that its data and the list
// stay together).
#include <QObject>
#include <QPoint>
#include <functional>

class QLabel;
class QTreeWidget;

namespace tuvo::setup {

class RowDrag : public QObject {
 public:
  // Watches the list's viewport; owned by the list.
  RowDrag(QTreeWidget* tree, std::function<void(int from, int to)> moved);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int RowAt(const QPoint& at) const;
  void Begin();
  void End();

  QTreeWidget* tree_;
  std::function<void(int, int)> moved_;
  int pressed_ = -1;  // the row the left button went down on
  QPoint start_;
  bool dragging_ = false;
  QLabel* image_ = nullptr;  // the row's picture while dragging
};

}  // namespace tuvo::setup
