#include "tools/tuvo-controls/host_window.h"

#include <cstdio>

#include "platform/desktop/event_sinks.h"
#include "platform/desktop/painter.h"

namespace tuvo::tools {
namespace {

constexpr int kMargin = 16;
constexpr int kCaption = 22;
constexpr int kRowHeight = 150;
constexpr int kControlWidth = 480;
constexpr int kFirstControlId = 401;

std::string Describe(const desk::DispValue& value) {
  if (const auto* n = std::get_if<int32_t>(&value)) return std::to_string(*n);
  if (const auto* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
  if (const auto* s = std::get_if<std::string>(&value)) return "\"" + *s + "\"";
  return "-";
}

}  // namespace

HostWindow::~HostWindow() {
  for (auto& row : rows_) row.control->Destroy();
  Destroy();
}

bool HostWindow::Host(const std::string& progId, bool initialize) {
  const int index = static_cast<int>(rows_.size());
  const int id = kFirstControlId + index;
  const desk::Rect place =
      desk::Rect::FromSize(kMargin, kMargin + kCaption + index * kRowHeight, kControlWidth, kRowHeight - kCaption - kMargin);
  auto control = std::make_unique<desk::HostedControl>();
  if (!control->Create(progId, this, place, id, true)) return false;
  // Event ids 1 to 16 of the control are printed with their values.
  for (int32_t dispid = 1; dispid <= 16; ++dispid) {
    Sinks().On(id, dispid, [progId, dispid](const std::vector<desk::DispValue>& values) {
      std::string line = "event " + std::to_string(dispid) + " of " + progId + ":";
      for (const auto& v : values) line += " " + Describe(v);
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    });
  }
  if (initialize) {
    // InitializeOCX by name: its dispatch id and arguments differ per control.
    std::vector<desk::DispArg> none;
    std::vector<desk::DispArg> one = desk::Args(0);
    desk::DispValue result;
    if (control->InvokeByName("InitializeOCX", none, &result) == desk::DispStatus::kBadArgCount) {
      control->InvokeByName("InitializeOCX", one, &result);
    }
    std::printf("%s InitializeOCX: %s\n", progId.c_str(), Describe(result).c_str());
  }
  rows_.push_back({progId, std::move(control)});
  Invalidate();
  return true;
}

void HostWindow::OnPaint(desk::Painter& painter) {
  painter.SetBkMode(desk::BackgroundMode::kTransparent);
  painter.SetTextColor(desk::Rgb(40, 40, 40));
  painter.SetFont(desk::Font{"", 14, desk::Font::Unit::kPixel, desk::kFontBold});
  for (size_t i = 0; i < rows_.size(); ++i) {
    const int top = kMargin + static_cast<int>(i) * kRowHeight;
    painter.TextOut(kMargin, top + 2, rows_[i].progId + "  (control id " + std::to_string(kFirstControlId + i) + ")");
  }
}

}  // namespace tuvo::tools
