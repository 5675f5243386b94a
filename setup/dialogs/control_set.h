#pragma once
// The controls of one dialog or page, found by their control ids as the
// handlers name them: edits, check boxes, radio buttons, labels, buttons,
// combo boxes and report lists, with the text and number exchange the
// handlers need. A report list is a QTreeWidget without tree decoration.
#include <QTreeWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/values/xml/shift_jis_text.h"
#include "platform/desktop/geometry.h"

class QWidget;
class QLineEdit;
class QPlainTextEdit;
class QAbstractButton;
class QComboBox;
class QPushButton;

namespace tuvo::setup {

// A length limit counts the bytes the text takes in the settings files,
// which are Shift_JIS: one byte for an ASCII or half-width katakana
// character, two for a Japanese character (a 32-byte name holds 16 of
// them). A text Shift_JIS cannot hold counts its UTF-8 bytes.
inline size_t StoredLength(const std::string& text) {
  std::string stored;
  return Utf8ToShiftJis(text, stored) ? stored.size() : text.size();
}
inline bool LongerThan(const std::string& text, size_t bytes) { return StoredLength(text) > bytes; }
inline bool HasDoubleQuote(const std::string& text) { return text.find('"') != std::string::npos; }

class ReportList {
 public:
  explicit ReportList(QTreeWidget* tree) : tree_(tree) {}
  void AddColumn(const std::string& header, int width);
  int Count() const { return tree_->topLevelItemCount(); }
  int AddRow(const std::vector<std::string>& texts);
  void InsertRow(int row, const std::vector<std::string>& texts);
  void RemoveRow(int row);
  void Clear() { tree_->clear(); }
  std::string Text(int row, int column) const;
  void SetText(int row, int column, const std::string& text);
  std::vector<std::string> RowTexts(int row) const;
  // The first selected row in list order; -1 when none.
  int Selected() const;
  std::vector<int> SelectedRows() const;
  void Select(int row);  // selects and focuses it alone; -1 clears
  void SetMultiSelect(bool multi);
  // Column 0 of row i becomes i + 1.
  void Renumber();
  // Keyboard input goes to the list.
  void Focus();
  // A row greyed out (grey text on a light grey ground), or back in the
  // list's own colours.
  void SetRowGrey(int row, bool grey);
  // A double click on a row.
  void OnDoubleClick(std::function<void()> handler);
  // Rows may be dragged within the list (row_drag.h): a drop of row `from`
  // on another row `to` calls moved(from, to); the list itself is left as
  // it is, for the handler to change.
  void AllowRowDrag(std::function<void(int from, int to)> moved);
  QTreeWidget* Tree() const { return tree_; }

 private:
  QTreeWidget* tree_;
};

class ControlSet {
 public:
  void Attach(QWidget* parent) { parent_ = parent; }
  QWidget* Parent() const { return parent_; }

  QLineEdit* AddEdit(int id, const desk::Rect& r, bool password = false);
  // A read-only text that wraps over the lines of its height (folder paths).
  QPlainTextEdit* AddMultiLineEdit(int id, const desk::Rect& r);
  // A check box, or a radio button whose group the handlers keep exclusive.
  QAbstractButton* AddCheck(int id, const std::string& text, const desk::Rect& r, bool radio = false);
  QWidget* AddLabel(int id, const std::string& text, const desk::Rect& r);
  // A framed group with its caption, behind the controls placed in it.
  QWidget* AddGroup(int id, const std::string& text, const desk::Rect& r);
  QPushButton* AddButton(int id, const std::string& text, const desk::Rect& r);
  QComboBox* AddCombo(int id, const std::vector<std::string>& items, const desk::Rect& r);
  ReportList& AddList(int id, const desk::Rect& r);

  // A control of another kind (date pickers), found by its id from now on.
  void Adopt(int id, QWidget* widget) { Keep(id, widget); }
  QWidget* Ctl(int id) const;
  ReportList& List(int id) { return lists_.at(id); }
  std::string Text(int id) const;
  void SetText(int id, const std::string& text);
  // The number in an edit; nullopt when it holds none (the data exchange's refusal).
  std::optional<int> Int(int id) const;
  void SetInt(int id, int value) { SetText(id, std::to_string(value)); }
  bool Checked(int id) const;
  void SetChecked(int id, bool on);
  int ComboIndex(int id) const;
  void SetComboIndex(int id, int index);
  void Enable(int id, bool on);
  bool IsEnabled(int id) const;
  void Show(int id, bool on);
  bool IsShown(int id) const;
  void SetReadOnly(int id, bool on);
  bool IsReadOnly(int id) const;
  // Room between an edit's frame and its text.
  void SetTextMargins(int id, int left, int top);
  // Keyboard input goes to the control; an edit's text is selected whole
  // when `selectAll` (the next key typed replaces it).
  void Focus(int id, bool selectAll = false);
  bool HasFocus(int id) const;
  // An edit that takes no input method: only what the keys type directly
  // (names that the settings files keep in single-byte characters).
  void SetInputMethod(int id, bool on);
  // The button that shows itself as the one Enter presses.
  void SetDefault(int id);
  // A button or check box pressed by the user.
  void OnClick(int id, std::function<void()> handler);
  // An edit's text changed by the user's typing (not by SetText).
  void OnEdited(int id, std::function<void()> handler);
  // Ids that were given to a second control (each once per repeat); a
  // dialog's ids are its controls' names, so this stays empty.
  const std::vector<int>& ReusedIds() const { return reused_; }

 private:
  void Keep(int id, QWidget* widget);

  QWidget* parent_ = nullptr;
  std::map<int, QWidget*> controls_;
  std::map<int, ReportList> lists_;
  std::vector<int> reused_;
};

}  // namespace tuvo::setup
