#pragma once
// Events that picture and sound threads raise through the control's window:
// the thread posts a registered message ("WM_EV_ERROR", "WM_EV_STATE") with
// the type in the first and the code in the second parameter, and the
// window's handler raises the event with those two values. The message ids
// are taken by name, so every instance uses the same ones.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/desktop/window.h"

namespace tuvo::controls {

inline constexpr const char* kEvErrorMessage = "WM_EV_ERROR";
inline constexpr const char* kEvStateMessage = "WM_EV_STATE";

// Posts (type, code) as the registered message `name` to the window; safe
// from any thread. False when the window is gone.
bool PostRegisteredEvent(desk::WindowHandle window, std::string_view name, int32_t type, int32_t code);

// Which registered messages a control turns into which events.
class RegisteredEvents {
 public:
  // Messages named `name` become event `dispid`.
  void Bind(std::string_view name, int32_t dispid);
  // The event and its two values when `message` is one of the bound ones.
  struct Raised {
    int32_t dispid;
    int32_t type;
    int32_t code;
  };
  std::optional<Raised> Match(const desk::WindowMessage& message) const;

 private:
  std::vector<std::pair<uint32_t, int32_t>> bound_;  // message id, event dispid
};

}  // namespace tuvo::controls
