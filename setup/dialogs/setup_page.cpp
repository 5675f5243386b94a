/*
 * Builds the parts a list page has in common and turns clicks, double clicks and the Enter key
 * into calls of the page's own handlers. OnCreate attaches the control set before the derived
 * Build adds controls, and BuildStandard, called from there, sets listId_, on which List() and the
 * methods below depend.
 */
#include "setup/dialogs/setup_page.h"

#include <QKeyEvent>
#include <QWidget>

namespace tuvo::setup {
namespace {

// Enter anywhere on the page runs the change handler; F1 is swallowed.
class PageKeys : public QObject {
 public:
  PageKeys(SetupPage& page, QObject* parent) : QObject(parent), page_(page) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        page_.OnModify();
        // The event ends here, so the list does not act on the same Enter a second time.
        return true;
      }
      if (key == Qt::Key_F1) return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  SetupPage& page_;
};

}  // namespace

void SetupPage::OnCreate() {
  controls_.Attach(Widget());
  Build();
}

void SetupPage::BuildStandard(int labelId, const char* labelKey, int listId, const desk::Rect& listRect,
                              const std::vector<std::pair<std::string, int>>& columns) {
  controls_.AddLabel(labelId, T(labelKey), {16, 11, 16 + 150, 11 + 21});
  const std::pair<int, const char*> buttons[] = {{kRegister, "RES_REG"}, {kModify, "RES_MOD"}, {kDelete, "RES_DEL"}};
  int left = 502;
  for (const auto& [id, key] : buttons) {
    controls_.AddButton(id, T(key), {left, 11, left + 88, 11 + 21});
    left += 96;
    // The init capture copies the id, since a lambda cannot portably capture a structured binding
    // by name.
    controls_.OnClick(id, [this, id = id] {
      if (id == kRegister) OnRegister();
      if (id == kModify) OnModify();
      if (id == kDelete) OnDelete();
    });
  }
  listId_ = listId;
  ReportList& list = controls_.AddList(listId, listRect);
  for (const auto& [header, width] : columns) list.AddColumn(header, width);
  list.OnDoubleClick([this] { OnModify(); });
  // Comes last because it reaches the tree through List(), which needs listId_ and the list in
  // place.
  InstallEnterKeys();
}

void SetupPage::InstallEnterKeys() {
  QWidget* const watched[] = {Widget(), List().Tree()};
  // Each filter is a child of the widget it watches and is deleted with it.
  for (QWidget* widget : watched) widget->installEventFilter(new PageKeys(*this, widget));
}

void SetupPage::SelectAfterRemoval(int row) {
  const int count = List().Count();
  if (count == 0) return;
  // With five rows, removing row 4 leaves a count of 4, so row 3 is selected; removing row 1
  // selects the new row 1.
  List().Select(row < count ? row : count - 1);
}

// The count is read only at this call, so it has to be repeated after rows were added or removed.
void SetupPage::ApplyLimit(int limit) { controls_.Enable(kRegister, List().Count() < limit); }

}  // namespace tuvo::setup
