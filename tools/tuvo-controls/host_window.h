#pragma once
// The window of the control host tool: one row per hosted control, its
// ProgID above it, and every event it raises printed on stdout.
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/control.h"
#include "platform/desktop/window.h"

namespace tuvo::tools {

class HostWindow : public desk::Window {
 public:
  ~HostWindow() override;
  // Hosts the control of `progId` in the next row, initialised with
  // InitializeOCX when `initialize` (its arguments all 0); false when
  // nothing of that name is registered.
  bool Host(const std::string& progId, bool initialize);

 protected:
  void OnPaint(desk::Painter& painter) override;

 private:
  struct Row {
    std::string progId;
    std::unique_ptr<desk::HostedControl> control;
  };
  std::vector<Row> rows_;
};

}  // namespace tuvo::tools
