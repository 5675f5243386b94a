/*
 * Puts Qt widgets behind integer control ids, so that dialog code can work without Qt types. Each
 * Add method creates a widget as a child of the attached parent, places it and records it through
 * Keep, so Attach has to come first. The other methods find the widget through Ctl and cast it to
 * the kind they need; an unknown id or another kind of control gives a neutral value or no effect,
 * not an error. ReportList is a thin handle on a QTreeWidget that the Qt parent owns, with rows as
 * top-level items addressed by index.
 */
#include "setup/dialogs/control_set.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "setup/dialogs/row_drag.h"

namespace tuvo::setup {
namespace {

// Strings are UTF-8 on the std::string side, here and in the toStdString calls.
QString Q(const std::string& text) { return QString::fromStdString(text); }
// Right and bottom lie outside the widget: {150, 12, 380, 36} gives 230 by 24 pixels at (150, 12).
void Place(QWidget* w, const desk::Rect& r) { w->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top); }

}  // namespace

void ReportList::AddColumn(const std::string& header, int width) {
  // The old column count is the index of the new column, so columns stand in the order they are
  // added.
  const int column = tree_->columnCount();
  tree_->setColumnCount(column + 1);
  tree_->headerItem()->setText(column, Q(header));
  tree_->setColumnWidth(column, width);
}

int ReportList::AddRow(const std::vector<std::string>& texts) {
  InsertRow(Count(), texts);
  return Count() - 1;
}

// The row must lie between 0 and Count(); the tree then owns the item. Numbers in column 0 are not
// adjusted, which is left to Renumber.
void ReportList::InsertRow(int row, const std::vector<std::string>& texts) {
  auto* item = new QTreeWidgetItem;
  for (size_t i = 0; i < texts.size(); ++i) item->setText(static_cast<int>(i), Q(texts[i]));
  tree_->insertTopLevelItem(row, item);
}

// Taking an item out hands its ownership back, so it is deleted here. An index out of range yields
// null, and deleting that does nothing.
void ReportList::RemoveRow(int row) { delete tree_->takeTopLevelItem(row); }

// A row that does not exist reads as empty text, the same as an empty cell.
std::string ReportList::Text(int row, int column) const {
  const QTreeWidgetItem* item = tree_->topLevelItem(row);
  return item != nullptr ? item->text(column).toStdString() : std::string();
}

void ReportList::SetText(int row, int column, const std::string& text) {
  if (QTreeWidgetItem* item = tree_->topLevelItem(row)) item->setText(column, Q(text));
}

std::vector<std::string> ReportList::RowTexts(int row) const {
  std::vector<std::string> texts;
  for (int c = 0; c < tree_->columnCount(); ++c) texts.push_back(Text(row, c));
  return texts;
}

int ReportList::Selected() const {
  const std::vector<int> rows = SelectedRows();
  return rows.empty() ? -1 : rows.front();
}

// Walks the rows from the top, so the result is ascending whatever order the user selected them
// in; Selected relies on this for the first row.
std::vector<int> ReportList::SelectedRows() const {
  std::vector<int> rows;
  for (int i = 0; i < Count(); ++i) {
    if (tree_->topLevelItem(i)->isSelected()) rows.push_back(i);
  }
  return rows;
}

// An index without a row clears the selection and leaves the focus where it was.
void ReportList::Select(int row) {
  tree_->clearSelection();
  QTreeWidgetItem* item = row >= 0 ? tree_->topLevelItem(row) : nullptr;
  if (item == nullptr) return;
  item->setSelected(true);
  // Makes the row current, so that the arrow keys start from it. NoUpdate keeps this call from
  // changing the selection just made.
  tree_->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
  tree_->scrollToItem(item);
  tree_->setFocus();
}

void ReportList::SetMultiSelect(bool multi) {
  tree_->setSelectionMode(multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void ReportList::Renumber() {
  for (int i = 0; i < Count(); ++i) SetText(i, 0, std::to_string(i + 1));
}

void ReportList::Focus() { tree_->setFocus(); }

// Qt keeps colours per cell, so each column is set; an empty brush brings back the list's own
// colours. The colour belongs to the item and not to the position, so callers set it again after
// rows have moved.
void ReportList::SetRowGrey(int row, bool grey) {
  QTreeWidgetItem* item = tree_->topLevelItem(row);
  for (int c = 0; item != nullptr && c < tree_->columnCount(); ++c) {
    item->setForeground(c, grey ? QBrush(QColor(128, 128, 128)) : QBrush());
    item->setBackground(c, grey ? QBrush(QColor(224, 224, 224)) : QBrush());
  }
}

void ReportList::OnDoubleClick(std::function<void()> handler) {
  // The clicked item and column are dropped; handlers ask for the selection instead. The
  // connection lasts as long as the tree, so whatever the handler captures must live that long
  // too.
  QObject::connect(tree_, &QTreeWidget::itemDoubleClicked, [handler = std::move(handler)] { handler(); });
}

void ReportList::AllowRowDrag(std::function<void(int from, int to)> moved) {
  // The filter sits on the viewport because that is where a scrolling view receives its mouse
  // events.
  tree_->viewport()->installEventFilter(new RowDrag(tree_, std::move(moved)));
}

QLineEdit* ControlSet::AddEdit(int id, const desk::Rect& r, bool password) {
  auto* edit = new QLineEdit(parent_);
  Place(edit, r);
  // Only the display is masked; Text still returns what was typed.
  if (password) edit->setEchoMode(QLineEdit::Password);
  Keep(id, edit);
  return edit;
}

QPlainTextEdit* ControlSet::AddMultiLineEdit(int id, const desk::Rect& r) {
  auto* edit = new QPlainTextEdit(parent_);
  Place(edit, r);
  // Folder paths hold no blanks: they wrap anywhere, never behind a scroll bar.
  edit->setWordWrapMode(QTextOption::WrapAnywhere);
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without this, the Tab key would be taken as text instead of moving on to the next control.
  edit->setTabChangesFocus(true);
  Keep(id, edit);
  return edit;
}

QWidget* ControlSet::AddGroup(int id, const std::string& text, const desk::Rect& r) {
  auto* group = new QGroupBox(Q(text), parent_);
  Place(group, r);
  group->lower();  // under the controls it frames, which keep their clicks
  Keep(id, group);
  return group;
}

QAbstractButton* ControlSet::AddCheck(int id, const std::string& text, const desk::Rect& r, bool radio) {
  QAbstractButton* box = nullptr;
  if (radio) {
    auto* button = new QRadioButton(Q(text), parent_);
    // Qt makes radio buttons under one parent exclusive by default, and here all controls share
    // one parent, so separate groups would clear each other. With it off, a click toggles the
    // button, and the handlers have to clear or restore the others.
    button->setAutoExclusive(false);
    box = button;
  } else {
    box = new QCheckBox(Q(text), parent_);
  }
  Place(box, r);
  Keep(id, box);
  return box;
}

QWidget* ControlSet::AddLabel(int id, const std::string& text, const desk::Rect& r) {
  auto* label = new QLabel(Q(text), parent_);
  Place(label, r);
  // Labels with an id of 0 or less are shown but cannot be found later, so fixed captions may all
  // share -1.
  if (id > 0) Keep(id, label);
  return label;
}

QPushButton* ControlSet::AddButton(int id, const std::string& text, const desk::Rect& r) {
  auto* button = new QPushButton(Q(text), parent_);
  Place(button, r);
  Keep(id, button);
  return button;
}

QComboBox* ControlSet::AddCombo(int id, const std::vector<std::string>& items, const desk::Rect& r) {
  auto* combo = new QComboBox(parent_);
  // Qt makes the first item added the current one, so a filled combo starts at index 0 and one
  // without items at -1.
  for (const std::string& item : items) combo->addItem(Q(item));
  Place(combo, r);
  Keep(id, combo);
  return combo;
}

ReportList& ControlSet::AddList(int id, const desk::Rect& r) {
  auto* tree = new QTreeWidget(parent_);
  tree->setRootIsDecorated(false);
  tree->setAllColumnsShowFocus(true);  // full-row selection
  // A new QTreeWidget already has one column; starting from 0 lets the first AddColumn become
  // column 0.
  tree->setColumnCount(0);
  tree->setUniformRowHeights(true);
  tree->setStyleSheet(QStringLiteral("QTreeView::item { border: 1px solid #d0d0d0; height: 16px; } "
                                    "QTreeView::item:selected { background: #3874d8; color: white; }"));
  tree->setSelectionMode(QAbstractItemView::SingleSelection);
  // Otherwise the last column would grow to fill the list and ignore its given width.
  tree->header()->setStretchLastSection(false);
  tree->header()->setSectionsClickable(false);
  Place(tree, r);
  Keep(id, tree);
  // The returned reference stays valid when more lists are added, since a std::map does not move
  // its elements.
  return lists_.emplace(id, ReportList(tree)).first->second;
}

void ControlSet::Keep(int id, QWidget* widget) {
  // A second control under one id would take the first one's place: the
  // handlers would then read and show the wrong control.
  if (controls_.count(id) != 0) reused_.push_back(id);
  controls_[id] = widget;
}

QWidget* ControlSet::Ctl(int id) const {
  const auto it = controls_.find(id);
  return it != controls_.end() ? it->second : nullptr;
}

// The button case covers push buttons, check boxes and radio buttons through their common base.
// Other kinds, such as combo boxes, give an empty text.
std::string ControlSet::Text(int id) const {
  QWidget* w = Ctl(id);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text().toStdString();
  if (auto* lines = qobject_cast<QPlainTextEdit*>(w)) return lines->toPlainText().toStdString();
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text().toStdString();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text().toStdString();
  return {};
}

void ControlSet::SetText(int id, const std::string& text) {
  // For an unknown id this is null, and qobject_cast passes null on, so none of the branches runs.
  QWidget* w = Ctl(id);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(Q(text));
  if (auto* lines = qobject_cast<QPlainTextEdit*>(w)) lines->setPlainText(Q(text));
  if (auto* label = qobject_cast<QLabel*>(w)) label->setText(Q(text));
  if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(Q(text));
}

// Blanks around the number are allowed: " 12 " gives 12 and "-15" gives -15. An empty text, "12a"
// or a number too large for int gives nullopt, so a real 0 can be told from no number.
std::optional<int> ControlSet::Int(int id) const {
  bool ok = false;
  const int value = QString::fromStdString(Text(id)).trimmed().toInt(&ok);
  if (!ok) return std::nullopt;
  return value;
}

bool ControlSet::Checked(int id) const {
  auto* box = qobject_cast<QAbstractButton*>(Ctl(id));
  return box != nullptr && box->isChecked();
}

void ControlSet::SetChecked(int id, bool on) {
  // Changes the state without raising a click, so OnClick handlers do not run.
  if (auto* box = qobject_cast<QAbstractButton*>(Ctl(id))) box->setChecked(on);
}

int ControlSet::ComboIndex(int id) const {
  auto* combo = qobject_cast<QComboBox*>(Ctl(id));
  return combo != nullptr ? combo->currentIndex() : -1;
}

void ControlSet::SetComboIndex(int id, int index) {
  if (auto* combo = qobject_cast<QComboBox*>(Ctl(id))) combo->setCurrentIndex(index);
}

void ControlSet::Enable(int id, bool on) {
  if (QWidget* w = Ctl(id)) w->setEnabled(on);
}
bool ControlSet::IsEnabled(int id) const {
  QWidget* w = Ctl(id);
  // Also false while the parent is disabled, because Qt passes that state down to its children.
  return w != nullptr && w->isEnabled();
}
void ControlSet::Show(int id, bool on) {
  if (QWidget* w = Ctl(id)) w->setVisible(on);
}
bool ControlSet::IsShown(int id) const {
  QWidget* w = Ctl(id);
  // Asks whether the control itself was hidden. isVisible would also be false for every control as
  // long as the dialog is not yet on screen.
  return w != nullptr && !w->isHidden();
}
void ControlSet::SetReadOnly(int id, bool on) {
  if (auto* edit = qobject_cast<QLineEdit*>(Ctl(id))) edit->setReadOnly(on);
  if (auto* lines = qobject_cast<QPlainTextEdit*>(Ctl(id))) lines->setReadOnly(on);
}
bool ControlSet::IsReadOnly(int id) const {
  if (auto* lines = qobject_cast<QPlainTextEdit*>(Ctl(id))) return lines->isReadOnly();
  auto* edit = qobject_cast<QLineEdit*>(Ctl(id));
  return edit != nullptr && edit->isReadOnly();
}

void ControlSet::SetTextMargins(int id, int left, int top) {
  // The right and bottom margins are always set to 0.
  if (auto* edit = qobject_cast<QLineEdit*>(Ctl(id))) edit->setTextMargins(left, top, 0, 0);
}

void ControlSet::Focus(int id, bool selectAll) {
  QWidget* w = Ctl(id);
  if (w == nullptr) return;
  w->setFocus();
  // Selecting the whole text applies to single-line edits; other controls just take the focus.
  if (auto* edit = qobject_cast<QLineEdit*>(w); edit != nullptr && selectAll) edit->selectAll();
}
bool ControlSet::HasFocus(int id) const {
  QWidget* w = Ctl(id);
  // True only while the window is active as well, since Qt has one focus widget for the whole
  // application.
  return w != nullptr && w->hasFocus();
}

void ControlSet::SetInputMethod(int id, bool on) {
  if (QWidget* w = Ctl(id)) w->setAttribute(Qt::WA_InputMethodEnabled, on);
}

void ControlSet::SetDefault(int id) {
  if (auto* button = qobject_cast<QPushButton*>(Ctl(id))) button->setDefault(true);
}

// The control is looked up once, now, so it must already be added. A second call adds another
// handler and does not replace the first. A check box has its new state by the time the handler
// runs, so Checked can be used in it.
void ControlSet::OnClick(int id, std::function<void()> handler) {
  if (auto* button = qobject_cast<QAbstractButton*>(Ctl(id))) {
    QObject::connect(button, &QAbstractButton::clicked, [handler = std::move(handler)] { handler(); });
  }
}

void ControlSet::OnEdited(int id, std::function<void()> handler) {
  if (auto* edit = qobject_cast<QLineEdit*>(Ctl(id))) {
    // Uses textEdited and not textChanged, so a handler may call SetText on the same edit without
    // setting itself off again.
    QObject::connect(edit, &QLineEdit::textEdited, [handler = std::move(handler)] { handler(); });
  }
}

}  // namespace tuvo::setup
