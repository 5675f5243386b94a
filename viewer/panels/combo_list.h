#pragma once
// A drop-down list: the chosen entry in a box; a click opens the entries
// below it and a click on one chooses it.
#include <string>
#include <vector>

#include "platform/desktop/window.h"

namespace tuvo::viewer {

class ComboList : public desk::Window {
 public:
  ~ComboList() override { Destroy(); }
  void ResetContent();
  void AddString(const std::string& text) { items_.push_back(text); }
  int GetCount() const { return static_cast<int>(items_.size()); }
  void SetCurSel(int index);
  int GetCurSel() const { return selected_; }
  // The chosen entry's text (empty when none).
  std::string SelectedText() const { return selected_ >= 0 ? items_[selected_] : std::string(); }
  void SetItemHeight(int height) { itemHeight_ = height; }
  // The height of the box and its open list together.
  void SetDroppedHeight(int height) { droppedHeight_ = height; }
  bool IsDropped() const { return dropped_; }

 protected:
  void OnPaint(desk::Painter& painter) override;
  desk::Color BackgroundColor() const override { return desk::Rgb(255, 255, 255); }
  void OnMouse(const desk::MouseInput& input) override;

 private:
  void Drop(bool open);
  std::vector<std::string> items_;
  int selected_ = -1;
  int itemHeight_ = 30;
  int droppedHeight_ = 300;
  bool dropped_ = false;
};

}  // namespace tuvo::viewer
