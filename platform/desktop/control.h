#pragma once
// In-process controls: a control is a window with a dispatch interface
// (calls by dispatch id or name with long, boolean and text values) and
// events that reach its parent window's event-sink map. Control classes are
// registered by ProgID and class id and created by either.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/dispatch_table.h"
#include "platform/desktop/window.h"

namespace tuvo::desk {

class Control : public Window {
 public:
  virtual DispStatus Invoke(int32_t dispid, std::vector<DispArg>& args, DispValue* result) = 0;
  // -1 when the interface has no method of that name.
  virtual int32_t IdOfName(std::string_view name) const = 0;

 protected:
  // Raises event `dispid` to the parent's sink map. On the user-interface
  // thread it is handled before this returns; from any other thread it is
  // queued to that thread. Either way it is dropped when the control's
  // window is gone by the time it would be handled. Threads that fire
  // events end before the control object is destroyed.
  void FireEvent(int32_t dispid, std::vector<DispValue> values);
};

// A control class whose dispatch interface is the table T::Dispatch().
template <class T>
class DispatchedControl : public Control {
 public:
  DispStatus Invoke(int32_t dispid, std::vector<DispArg>& args, DispValue* result) override {
    return T::Dispatch().Invoke(static_cast<T&>(*this), dispid, args, result);
  }
  int32_t IdOfName(std::string_view name) const override { return T::Dispatch().IdOfName(name); }
};

struct ControlClass {
  std::string progId;   // e.g. "QELEVENT.QelEventCtrl.1"
  std::string classId;  // "{F28A9685-1E2D-4922-815B-2C16769FBB60}"
  std::function<std::unique_ptr<Control>()> make;
};

class ControlRegistry {
 public:
  // False when the ProgID or class id is taken already.
  static bool Register(ControlClass controlClass);
  static void Unregister(std::string_view progIdOrClassId);
  // A new control object (no window yet) by ProgID or class id, either in
  // any case; null when none is registered.
  static std::unique_ptr<Control> Make(std::string_view progIdOrClassId);
  static std::vector<std::string> ProgIds();
};

// The container's side of one hosted control: creates it by class id or
// ProgID as a child window with a control id, calls it and ends it.
class HostedControl {
 public:
  HostedControl() = default;
  ~HostedControl() { Destroy(); }
  HostedControl(const HostedControl&) = delete;
  HostedControl& operator=(const HostedControl&) = delete;

  // False when nothing is registered under the name, the control exists
  // already or its window cannot be made.
  bool Create(std::string_view progIdOrClassId, Window* parent, const Rect& rect, int controlId, bool visible);
  // Ends the control's window, then the control object.
  void Destroy();

  Control* Get() const { return control_.get(); }
  template <class T>
  T* As() const {
    return dynamic_cast<T*>(control_.get());
  }
  DispStatus Invoke(int32_t dispid, std::vector<DispArg>& args, DispValue* result = nullptr);
  DispStatus InvokeByName(std::string_view name, std::vector<DispArg>& args, DispValue* result = nullptr);

 private:
  std::unique_ptr<Control> control_;
};

}  // namespace tuvo::desk
