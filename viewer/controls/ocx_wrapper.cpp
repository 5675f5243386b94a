#include "viewer/controls/ocx_wrapper.h"

namespace tuvo::viewer {

bool OcxWrapper::Create(desk::Window* parent, int controlId) {
  const desk::Rect empty{};
  if (host_.Create(classId_, parent, empty, controlId, false)) return true;
  // The class id the viewer holds may differ from the one a build of the
  // control registers; the ProgID names the same control.
  return !host_.Get() && host_.Create(progId_, parent, empty, controlId, false);
}

bool OcxWrapper::HasWindow() const { return host_.Get() && host_.Get()->Exists(); }

int32_t OcxWrapper::CallLong(int32_t dispid, std::vector<desk::DispArg> args) {
  desk::DispValue result;
  if (host_.Invoke(dispid, args, &result) != desk::DispStatus::kOk) return kDispatchFailed;
  if (const auto* value = std::get_if<int32_t>(&result)) return *value;
  if (const auto* flag = std::get_if<bool>(&result)) return *flag ? 1 : 0;
  return kDispatchFailed;
}

std::string OcxWrapper::CallText(int32_t dispid, std::vector<desk::DispArg> args) {
  desk::DispValue result;
  if (host_.Invoke(dispid, args, &result) != desk::DispStatus::kOk) return {};
  if (auto* text = std::get_if<std::string>(&result)) return std::move(*text);
  return {};
}

}  // namespace tuvo::viewer
