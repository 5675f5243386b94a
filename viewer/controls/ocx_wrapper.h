#pragma once
// The container's side of one control the viewer hosts: made by class id
// as a hidden child window of a manager window, called by dispatch id.
// Wrappers add no checks, defaults or log records of their own: every method
// returns what the control returned.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop/control.h"

namespace tuvo::viewer {

class OcxWrapper {
 public:
  OcxWrapper(std::string classId, std::string progId) : classId_(std::move(classId)), progId_(std::move(progId)) {}
  virtual ~OcxWrapper() = default;
  OcxWrapper(const OcxWrapper&) = delete;
  OcxWrapper& operator=(const OcxWrapper&) = delete;

  // Makes the control (hidden, empty rectangle) under `parent` with the
  // control id; false when it cannot be made or exists already.
  bool Create(desk::Window* parent, int controlId);
  bool HasWindow() const;
  void DestroyWindow() { host_.Destroy(); }
  desk::Control* Control() const { return host_.Get(); }

  // Status returned when the dispatch layer itself fails the call (no
  // control, unknown member, wrong arguments).
  static constexpr int32_t kDispatchFailed = -1;

 protected:
  int32_t CallLong(int32_t dispid, std::vector<desk::DispArg> args);
  std::string CallText(int32_t dispid, std::vector<desk::DispArg> args);

 private:
  std::string classId_;
  std::string progId_;
  desk::HostedControl host_;
};

}  // namespace tuvo::viewer
