#pragma once
// The skin list: a report view with single full-row selection, grid lines,
// its own colours and a header whose items are drawn in the header colours.
// A click selects the row under the mouse and tells the parent.
#include <string>
#include <vector>

#include "platform/desktop/window.h"

namespace tuvo::viewer {

class CKColorList : public desk::Window {
 public:
  CKColorList() = default;
  ~CKColorList() override { Destroy(); }

  int SetHeaderTextColor(int r, int g, int b, int r2, int g2, int b2);
  int SetHeaderBackColor(int r, int g, int b, int r2, int g2, int b2);
  void SetBkColor(desk::Color color) { back_ = color; }
  void SetTextBkColor(desk::Color color) { textBack_ = color; }
  void SetTextColor(desk::Color color) { text_ = color; }
  void SetRowHeight(int height) { rowHeight_ = height; }

  // Columns: a width of 0 keeps a column out of sight.
  int InsertColumn(int index, const std::string& title, int width);
  void SetColumnTitle(int index, const std::string& title);
  std::string ColumnTitle(int index) const;
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  bool HeaderOwnerDrawn() const { return headerOwnerDrawn_; }

  // Rows.
  int InsertItem(int index, const std::string& text);  // the row's index
  void SetItemText(int row, int column, const std::string& text);
  std::string GetItemText(int row, int column) const;
  void DeleteItem(int row);
  void DeleteAllItems();
  int GetItemCount() const { return static_cast<int>(rows_.size()); }
  // -1 when no row is selected.
  int GetSelected() const { return selected_; }
  // Selects and focuses `row`; -1 clears the selection.
  void Select(int row);
  void EnsureVisible(int row);
  int TopIndex() const { return top_; }

 protected:
  void OnPaint(desk::Painter& painter) override;
  desk::Color BackgroundColor() const override { return back_; }
  void OnMouse(const desk::MouseInput& input) override;
  void OnKey(int virtualKey, bool down) override;

 private:
  struct Column {
    std::string title;
    int width = 0;
  };
  int VisibleRows() const;

  std::vector<Column> columns_;
  std::vector<std::vector<std::string>> rows_;
  int selected_ = -1;
  int top_ = 0;
  int rowHeight_ = 16;
  bool headerOwnerDrawn_ = false;
  desk::Color headerText_ = desk::Rgb(0, 0, 0), headerBack_ = desk::Rgb(240, 240, 240);
  desk::Color headerText2_, headerBack2_;
  desk::Color back_ = desk::Rgb(255, 255, 255), textBack_ = desk::Rgb(255, 255, 255), text_ = desk::Rgb(0, 0, 0);
  static constexpr int kHeaderHeight = 20;
};

}  // namespace tuvo::viewer
