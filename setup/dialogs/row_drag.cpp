/*
 * Follows the left button over a list and turns press, move and release into one (from, to) call.
 * The press records a row and point, a far enough move calls Begin, and the release calls End
 * before reporting. Events are passed on to the base filter, so the list still handles its own
 * clicks and selection.
 */
#include "setup/dialogs/row_drag.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QTreeWidget>

namespace tuvo::setup {

RowDrag::RowDrag(QTreeWidget* tree, std::function<void(int from, int to)> moved)
    : QObject(tree), tree_(tree), moved_(std::move(moved)) {}

// Takes viewport coordinates, as itemAt does, and gives -1 for empty space or a nested item.
int RowDrag::RowAt(const QPoint& at) const {
  QTreeWidgetItem* item = tree_->itemAt(at);
  return item != nullptr ? tree_->indexOfTopLevelItem(item) : -1;
}

bool RowDrag::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      start_ = mouse->position().toPoint();
      pressed_ = RowAt(start_);
      break;
    }
    case QEvent::MouseMove: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (pressed_ < 0 || !(mouse->buttons() & Qt::LeftButton)) break;
      const QPoint at = mouse->position().toPoint();
      if (!dragging_ && (at - start_).manhattanLength() >= QApplication::startDragDistance()) Begin();
      // Sideways the picture keeps its offset from the press: pressed at x 40 and now at 55, it
      // sits at 15. Vertically it is centred on the pointer.
      if (dragging_ && image_ != nullptr) image_->move(at.x() - start_.x(), at.y() - image_->height() / 2);
      break;
    }
    case QEvent::MouseButtonRelease: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // Both values are copied first because End resets them.
      const bool dropped = dragging_;
      const int from = pressed_;
      End();
      if (!dropped || from < 0) break;
      const int target = RowAt(mouse->position().toPoint());
      if (target >= 0 && target != from && moved_) moved_(from, target);
      break;
    }
    default: break;
  }
  return QObject::eventFilter(watched, event);
}

// If it returns early, dragging_ stays false and the next move tries again.
void RowDrag::Begin() {
  QTreeWidgetItem* item = tree_->topLevelItem(pressed_);
  if (item == nullptr) return;
  const QRect row = tree_->visualItemRect(item);
  const QPixmap picture = tree_->viewport()->grab(QRect(0, row.top(), tree_->viewport()->width(), row.height()));
  if (picture.isNull()) return;  // without a picture there is no drag
  image_ = new QLabel(tree_->viewport());
  image_->setPixmap(picture);
  image_->resize(picture.size());
  image_->setAttribute(Qt::WA_TransparentForMouseEvents);  // the list under it keeps the pointer
  image_->show();
  dragging_ = true;
}

void RowDrag::End() {
  delete image_;
  image_ = nullptr;
  dragging_ = false;
  pressed_ = -1;
}

}  // namespace tuvo::setup
