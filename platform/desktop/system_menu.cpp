/*
 * Puts the entry on the window's widget as Qt actions, which the widget owns as their parent and
 * lists in its context menu.
 */
#include "platform/desktop/system_menu.h"

#include <QAction>
#include <QWidget>

#include "platform/desktop/window.h"

namespace tuvo::desk {

void AppendSystemMenuItem(Window& window, const std::string& text, std::function<void()> chosen) {
  if (text.empty()) return;
  QWidget* w = window.Widget();
  auto* separator = new QAction(w);
  separator->setSeparator(true);
  auto* entry = new QAction(QString::fromStdString(text), w);
  QObject::connect(entry, &QAction::triggered, std::move(chosen));
  w->addAction(separator);
  w->addAction(entry);
  // Without this policy a right click would not list the actions.
  w->setContextMenuPolicy(Qt::ActionsContextMenu);
}

}  // namespace tuvo::desk
