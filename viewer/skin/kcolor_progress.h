#pragma once
// The skin progress bar: a fixed colour gradient across the bar in bands,
// filled up to the position (ending on a band boundary), with the value
// and "%" over it.
#include "platform/desktop/window.h"

namespace tuvo::viewer {

class CKColorProgress : public desk::Window {
 public:
  CKColorProgress() = default;
  ~CKColorProgress() override { Destroy(); }

  void SetRange(int minimum, int maximum);
  // A position outside the range becomes 0.
  void SetPos(int position);
  int GetPos() const { return position_; }
  void SetStartColor(desk::Color color);
  void SetEndColor(desk::Color color);
  void SetTextColor(desk::Color color) { text_ = color; }
  void SetBackColor(desk::Color color) { back_ = color; }

  double FillWidth() const { return fillWidth_; }
  int Bands() const { return bands_; }
  std::string ValueText() const;

 protected:
  void OnPaint(desk::Painter& painter) override;
  void OnSize(int width, int height) override;

 private:
  void Recompute();
  void RecomputeBands();

  int minimum_ = 0;
  int maximum_ = 100;
  int position_ = 0;
  desk::Color start_ = desk::Rgb(255, 255, 0);
  desk::Color end_ = desk::Rgb(255, 0, 255);
  desk::Color back_ = desk::Rgb(230, 230, 230);
  desk::Color text_ = desk::Rgb(0, 0, 0);
  bool showText_ = true;
  bool percent_ = true;
  double fillWidth_ = 0;
  int bands_ = 0;
  double bandWidth_ = 0;
  double stepR_ = 0, stepG_ = 0, stepB_ = 0;
};

}  // namespace tuvo::viewer
