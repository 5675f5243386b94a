/*
 * Keeps a process-wide list of control classes, makes controls from it by name, and carries their
 * events to the parent window. A host gets an object from the registry, gives it a window and then
 * forwards calls to it. Events go the other way, by window handle and on the UI thread, into the
 * parent's sinks under the control's id.
 */
#include "platform/desktop/control.h"

#include <mutex>

#include "platform/desktop/desktop_app.h"
#include "platform/desktop/event_sinks.h"
#include "platform/desktop/window_registry.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::desk {
namespace {

Mutex gRegistryMutex;
std::vector<ControlClass>& Classes() {  // guarded by gRegistryMutex
  static std::vector<ControlClass> classes;
  return classes;
}

bool Names(const ControlClass& c, std::string_view name) { return SameName(c.progId, name) || SameName(c.classId, name); }

void DeliverEvent(WindowHandle controlHandle, int32_t dispid, const std::vector<DispValue>& values) {
  Window* control = LookupWindow(controlHandle);
  if (control == nullptr || control->Parent() == nullptr) return;  // the control is gone
  control->Parent()->Sinks().Deliver(control->Id(), dispid, values);
}

}  // namespace

void Control::FireEvent(int32_t dispid, std::vector<DispValue> values) {
  const WindowHandle self = Handle();
  if (self == 0) return;
  if (DesktopApp::IsUiThread()) {
    DeliverEvent(self, dispid, values);
    return;
  }
  // Captures the handle, not the object: the control may be gone when the queued work runs, and
  // the lookup in DeliverEvent then drops the event.
  PostToUi([self, dispid, values = std::move(values)] { DeliverEvent(self, dispid, values); });
}

bool ControlRegistry::Register(ControlClass controlClass) {
  MutexLock lock(gRegistryMutex);
  // Both new names are checked against both names of each entry, so one name cannot match two
  // classes.
  for (const auto& c : Classes()) {
    if (Names(c, controlClass.progId) || Names(c, controlClass.classId)) return false;
  }
  Classes().push_back(std::move(controlClass));
  return true;
}

void ControlRegistry::Unregister(std::string_view name) {
  MutexLock lock(gRegistryMutex);
  std::erase_if(Classes(), [name](const ControlClass& c) { return Names(c, name); });
}

std::unique_ptr<Control> ControlRegistry::Make(std::string_view name) {
  // The factory is copied out under the lock and called after its release, so it may use the
  // registry itself.
  std::function<std::unique_ptr<Control>()> make;
  {
    MutexLock lock(gRegistryMutex);
    for (const auto& c : Classes()) {
      if (Names(c, name)) make = c.make;
    }
  }
  return make ? make() : nullptr;
}

std::vector<std::string> ControlRegistry::ProgIds() {
  MutexLock lock(gRegistryMutex);
  std::vector<std::string> out;
  for (const auto& c : Classes()) out.push_back(c.progId);
  return out;
}

bool HostedControl::Create(std::string_view name, Window* parent, const Rect& rect, int controlId, bool visible) {
  if (control_) return false;
  // Held locally until its window exists, so a failed attempt leaves the host empty and Create can
  // be tried again.
  std::unique_ptr<Control> control = ControlRegistry::Make(name);
  if (!control || !control->Create(parent, rect, controlId, visible)) return false;
  control_ = std::move(control);
  return true;
}

void HostedControl::Destroy() {
  if (!control_) return;
  control_->Destroy();
  control_.reset();
}

DispStatus HostedControl::Invoke(int32_t dispid, std::vector<DispArg>& args, DispValue* result) {
  if (!control_) return DispStatus::kNoControl;
  return control_->Invoke(dispid, args, result);
}

DispStatus HostedControl::InvokeByName(std::string_view name, std::vector<DispArg>& args, DispValue* result) {
  if (!control_) return DispStatus::kNoControl;
  const int32_t id = control_->IdOfName(name);
  if (id == -1) return DispStatus::kUnknownMember;
  return control_->Invoke(id, args, result);
}

}  // namespace tuvo::desk
