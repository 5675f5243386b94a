#pragma once
// The framework inside the control library. Every control object starts it
// from its constructor and releases it from its destructor; one use count
// serves all controls of the process. The first start builds the framework
// (also again after an earlier teardown) and writes the start banner; the
// release that brings the count to 0 tears it down with "End Program". A
// host that runs the framework itself keeps it: the controls then only use
// it.
#include <cstdint>

namespace tuvo::controls {

class ControlFramework {
 public:
  // startTuvoLib with the control's name and the system name.
  static void Start(const char* controlName);
  static void Release();
  static int32_t UseCount();
};

// Holds one use for the lifetime of a control object (its first member, so
// the framework outlives every other member).
class FrameworkUse {
 public:
  explicit FrameworkUse(const char* controlName) { ControlFramework::Start(controlName); }
  ~FrameworkUse() { ControlFramework::Release(); }
  FrameworkUse(const FrameworkUse&) = delete;
  FrameworkUse& operator=(const FrameworkUse&) = delete;
};

}  // namespace tuvo::controls
