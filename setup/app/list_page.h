#pragma once
// A tab page of the main window (devices, cameras, alarm events, schedules,
// users). The pages of the dialogs' own task derive from it; until then the
// main window shows empty pages.
#include "platform/desktop/window.h"

namespace tuvo::setup {

class ListPage : public desk::Window {
 public:
  // Refills the page's list from the working database.
  virtual void Refresh() {}
  // The device list page learns the largest unit number in use.
  virtual void SetMaxUnitId(int /*unitId*/) {}
};

}  // namespace tuvo::setup
