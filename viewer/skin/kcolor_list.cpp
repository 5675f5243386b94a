/*
 * Holds a table as rows of cell strings beside a list of columns, and paints the header and the
 * rows from the first one in view. Each change to the rows also keeps the selected index valid, so
 * it is either -1 or an existing row. Clicks and arrow keys move the selection and then tell the
 * parent with kWmListClick; other keys go to the parent.
 */
#include "viewer/skin/kcolor_list.h"

#include <algorithm>

#include "platform/desktop/key_state.h"
#include "platform/desktop/painter.h"
#include "viewer/skin/skin_messages.h"
#include "viewer/skin/skin_text.h"

namespace tuvo::viewer {

int CKColorList::SetHeaderTextColor(int r, int g, int b, int r2, int g2, int b2) {
  headerText_ = SkinColor(r, g, b);
  headerText2_ = SkinColor(r2, g2, b2);
  headerOwnerDrawn_ = true;
  Invalidate();
  return 0;
}

int CKColorList::SetHeaderBackColor(int r, int g, int b, int r2, int g2, int b2) {
  headerBack_ = SkinColor(r, g, b);
  headerBack2_ = SkinColor(r2, g2, b2);
  headerOwnerDrawn_ = true;
  Invalidate();
  return 0;
}

int CKColorList::InsertColumn(int index, const std::string& title, int width) {
  index = std::clamp(index, 0, ColumnCount());
  columns_.insert(columns_.begin() + index, Column{title, width});
  // Each row gets an empty cell at the same index, so its texts stay under their own columns: an
  // insert at 1 moves the text of cell 1 to cell 2.
  for (auto& row : rows_) row.insert(row.begin() + std::min<int>(index, static_cast<int>(row.size())), std::string());
  Invalidate();
  return index;
}

void CKColorList::SetColumnTitle(int index, const std::string& title) {
  if (index >= 0 && index < ColumnCount()) columns_[index].title = title;
  Invalidate();
}

std::string CKColorList::ColumnTitle(int index) const {
  return (index >= 0 && index < ColumnCount()) ? columns_[index].title : std::string();
}

// Returns the place really used, which callers need for SetItemText: with 3 rows, index 99 appends
// and gives 3, and a negative index gives 0.
int CKColorList::InsertItem(int index, const std::string& text) {
  index = std::clamp(index, 0, GetItemCount());
  std::vector<std::string> row(std::max<size_t>(1, columns_.size()));
  row[0] = text;
  rows_.insert(rows_.begin() + index, std::move(row));
  // The selection stays with its row: with row 2 selected, an insert at 1 makes it 3. No selection
  // (-1) is below any index and stays -1.
  if (selected_ >= index) ++selected_;
  Invalidate();
  return index;
}

void CKColorList::SetItemText(int row, int column, const std::string& text) {
  if (row < 0 || row >= GetItemCount() || column < 0) return;
  auto& cells = rows_[row];
  // A column past the row's end widens the row. Cells beyond the last column are stored but not
  // drawn.
  if (column >= static_cast<int>(cells.size())) cells.resize(column + 1);
  cells[column] = text;
  Invalidate();
}

std::string CKColorList::GetItemText(int row, int column) const {
  if (row < 0 || row >= GetItemCount() || column < 0 || column >= static_cast<int>(rows_[row].size())) return {};
  return rows_[row][column];
}

void CKColorList::DeleteItem(int row) {
  if (row < 0 || row >= GetItemCount()) return;
  rows_.erase(rows_.begin() + row);
  // Deleting the selected row clears the selection; deleting one above it moves the index down by
  // one, so the same row stays selected.
  if (selected_ == row) selected_ = -1;
  else if (selected_ > row) --selected_;
  // Deleting the last row while it is first in view would leave top_ past the end. An empty list
  // gives 0.
  top_ = std::clamp(top_, 0, std::max(0, GetItemCount() - 1));
  Invalidate();
}

void CKColorList::DeleteAllItems() {
  rows_.clear();
  selected_ = -1;
  top_ = 0;
  Invalidate();
}

// A row out of range clears the selection. The parent is not told and the list does not scroll;
// OnKey does both itself.
void CKColorList::Select(int row) {
  selected_ = (row >= 0 && row < GetItemCount()) ? row : -1;
  Invalidate();
}

// Counts whole rows only. The minimum of 1 matters to EnsureVisible, which with 0 would set top_
// to the row after the one wanted.
int CKColorList::VisibleRows() const {
  return std::max(1, (ClientRect().Height() - kHeaderHeight) / rowHeight_);
}

void CKColorList::EnsureVisible(int row) {
  if (row < 0 || row >= GetItemCount()) return;
  if (row < top_) top_ = row;
  // Scrolls just far enough to make the row the last whole one in view: with 5 visible rows and
  // top_ 0, row 7 gives top_ 3, showing 3 to 7.
  if (row >= top_ + VisibleRows()) top_ = row - VisibleRows() + 1;
  Invalidate();
}

void CKColorList::OnPaint(desk::Painter& painter) {
  const desk::Rect client = ClientRect();
  painter.SetBkMode(desk::BackgroundMode::kTransparent);
  // Header.
  int x = 0;
  for (const Column& column : columns_) {
    // Columns without a width are skipped here and in the rows below, so cells stay under their
    // headers. After this loop x is the total width, which the row backgrounds use.
    if (column.width <= 0) continue;
    const desk::Rect item{x, 0, x + column.width, kHeaderHeight};
    painter.FillRect(item, headerBack_);
    painter.SetPen(desk::Rgb(160, 160, 160));
    painter.SetNullBrush();
    painter.Rectangle(item);
    painter.SetTextColor(headerText_);
    painter.DrawText(column.title, item, desk::kTextCenter | desk::kTextVCenter | desk::kTextSingleLine);
    x += column.width;
  }
  // Rows.
  for (int r = top_, y = kHeaderHeight; r < GetItemCount() && y < client.bottom; ++r, y += rowHeight_) {
    const bool selected = r == selected_;
    painter.FillRect({0, y, x, y + rowHeight_}, selected ? desk::Rgb(51, 153, 255) : textBack_);
    int cx = 0;
    for (size_t c = 0; c < columns_.size(); ++c) {
      if (columns_[c].width <= 0) continue;
      const desk::Rect cell{cx, y, cx + columns_[c].width, y + rowHeight_};
      painter.SetTextColor(selected ? desk::Rgb(255, 255, 255) : text_);
      painter.DrawText(GetItemText(r, static_cast<int>(c)), {cell.left + 2, cell.top, cell.right - 2, cell.bottom},
                       desk::kTextLeft | desk::kTextVCenter | desk::kTextSingleLine | desk::kTextEndEllipsis);
      painter.SetPen(desk::Rgb(160, 160, 160));
      painter.SetNullBrush();
      // The frame starts one pixel up, over the edge of the row above, so that neighbouring rows
      // share a line.
      painter.Rectangle({cell.left, cell.top - 1, cell.right, cell.bottom});
      cx += columns_[c].width;
    }
  }
}

void CKColorList::OnMouse(const desk::MouseInput& input) {
  if (input.action != desk::MouseAction::kDown || input.button != desk::MouseButton::kLeft) return;
  SetFocus();  // the keys go to the list clicked
  if (input.position.y >= kHeaderHeight) {
    // Counted from the first row in view: with top_ 3, a click two row heights below the header
    // picks row 5. A click under the last row keeps the selection, yet the parent is still told,
    // as for a header click.
    const int row = top_ + (input.position.y - kHeaderHeight) / rowHeight_;
    if (row < GetItemCount()) Select(row);
  }
  if (Parent() != nullptr) desk::SendMessage(Parent()->Handle(), kWmListClick, Id(), static_cast<intptr_t>(Handle()));
}

void CKColorList::OnKey(int virtualKey, bool down) {
  if (!down) return;
  // Without a selection the arrows go to the parent. With one there is at least one row, so the
  // clamp's upper bound cannot be negative. At either end the row stays the same and the parent is
  // told again.
  if ((virtualKey == desk::kVkUp || virtualKey == desk::kVkDown) && selected_ >= 0) {
    Select(std::clamp(selected_ + (virtualKey == desk::kVkUp ? -1 : 1), 0, GetItemCount() - 1));
    EnsureVisible(selected_);
    if (Parent() != nullptr) desk::SendMessage(Parent()->Handle(), kWmListClick, Id(), static_cast<intptr_t>(Handle()));
    return;
  }
  if (Parent() != nullptr) desk::SendMessage(Parent()->Handle(), kWmKeyDown, virtualKey, 0);
}

}  // namespace tuvo::viewer
