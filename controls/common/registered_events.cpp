/*
 * Carries two numbers from any thread to a control's window. The poster and Bind look up the same
 * message name, so Match only compares ids and returns the event with both parameters.
 */
#include "controls/common/registered_events.h"

namespace tuvo::controls {

bool PostRegisteredEvent(desk::WindowHandle window, std::string_view name, int32_t type, int32_t code) {
  return desk::PostMessage(window, desk::RegisterWindowMessage(name), type, code);
}

void RegisteredEvents::Bind(std::string_view name, int32_t dispid) {
  bound_.emplace_back(desk::RegisterWindowMessage(name), dispid);
}

std::optional<RegisteredEvents::Raised> RegisteredEvents::Match(const desk::WindowMessage& message) const {
  // The first binding with this id wins.
  for (const auto& [id, dispid] : bound_) {
    if (id == message.id) return Raised{dispid, static_cast<int32_t>(message.wParam), static_cast<int32_t>(message.lParam)};
  }
  return std::nullopt;
}

}  // namespace tuvo::controls
