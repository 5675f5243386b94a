#pragma once
// A tab page of the main window (devices, cameras, alarm events, schedules,
// users), as the main window sees it: the pages of this folder derive from
// it, the main window (setup/app) hosts them by it and shows empty pages
// when it is given none.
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
