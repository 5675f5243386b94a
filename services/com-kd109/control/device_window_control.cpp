/*
 * Carries each device call of the control objects to the process's device window. Every method
 * wraps its call in a lambda and gives it to OnWindow, which looks the window up anew through
 * ComBrevDeviceWindow::With. No window pointer is kept between calls, so the adapter may outlive
 * the window; calls then give -1 or, where there is no result, do nothing.
 */
#include "services/com-kd109/control/control_device.h"

#include "services/com-kd109/service/com_brev_device_window.h"

namespace tuvo {
namespace {

// The answer of `use` on the window; -1 (no such unit or session) without one.
template <class Use>
int32_t OnWindow(Use use) {
  // The lambdas capture the arguments by reference. That holds because With returns the lambda's
  // result, so the lambda has run before the caller's strings can go.
  return ComBrevDeviceWindow::With([&](ComBrevClientWndWin& w) { return use(w); }, -1);
}

}  // namespace

// A window that is gone looks the same to the caller as an unknown unit: Recv answers both with an
// ERROR command.
int32_t DeviceWindowControl::SendHttpRequest(int32_t unitId, const std::string& path, int32_t code,
                                             const std::string& text) {
  return OnWindow([&](ComBrevClientWndWin& w) { return w.SendHttpRequest(unitId, path, code, text); });
}
int32_t DeviceWindowControl::SendCameraRequest(int32_t unitId, int32_t channel, const std::string& path,
                                               int32_t code, int32_t x, int32_t y) {
  return OnWindow([&](ComBrevClientWndWin& w) { return w.SendCameraRequest(unitId, channel, path, code, x, y); });
}
int32_t DeviceWindowControl::SendSearchRequest(const std::string& path, const std::string& ip,
                                               const std::string& user, const std::string& password, int32_t code,
                                               int32_t port) {
  return OnWindow([&](ComBrevClientWndWin& w) { return w.SendSearchRequest(path, ip, user, password, code, port); });
}
int32_t DeviceWindowControl::SendSerial(int32_t unitId, int32_t port, int32_t code, int32_t a, int32_t b) {
  return OnWindow([&](ComBrevClientWndWin& w) { return w.SendSerial(unitId, port, code, a, b); });
}
// -1 can also mean that there is no window, so it must not be taken for a state of the port.
int32_t DeviceWindowControl::GetSerialState(int32_t unitId, int32_t port) {
  return OnWindow([&](ComBrevClientWndWin& w) { return w.GetSerialState(unitId, port); });
}
void DeviceWindowControl::SetSerialState(int32_t unitId, int32_t port, int32_t state) {
  // The window's method gives no result, while OnWindow needs an int32_t: the 0 only satisfies it
  // and is dropped. The caller can't tell whether a window was there.
  OnWindow([&](ComBrevClientWndWin& w) {
    w.SetSerialState(unitId, port, state);
    return 0;
  });
}
int32_t DeviceWindowControl::ReserveSerial(int32_t unitId, int32_t port) {
  return OnWindow([&](ComBrevClientWndWin& w) { return w.ReserveSerial(unitId, port); });
}
int32_t DeviceWindowControl::ReleaseSerial(int32_t unitId, int32_t port) {
  return OnWindow([&](ComBrevClientWndWin& w) { return w.ReleaseSerial(unitId, port); });
}
int32_t DeviceWindowControl::ConnectSerial(int32_t unitId, int32_t port) {
  return OnWindow([&](ComBrevClientWndWin& w) { return w.ConnectSerial(unitId, port); });
}
int32_t DeviceWindowControl::DisconnectSerial(int32_t unitId, int32_t port) {
  return OnWindow([&](ComBrevClientWndWin& w) { return w.DisconnectSerial(unitId, port); });
}
// The channel goes on unchecked; this layer does not apply the 0-3 limit itself.
void DeviceWindowControl::SetJpegPosition(int32_t unitId, int32_t channel, const std::string& name) {
  OnWindow([&](ComBrevClientWndWin& w) {
    w.SetJpegPosition(unitId, channel, name);
    return 0;
  });
}
// As with the other setters, the trigger is lost without a window and is not kept for a later one.
void DeviceWindowControl::SetAlarmTrigger(int32_t unitId, int32_t channel, const std::string& trigger,
                                          int32_t minIntervalMs) {
  OnWindow([&](ComBrevClientWndWin& w) {
    w.SetAlarmTrigger(unitId, channel, trigger, minIntervalMs);
    return 0;
  });
}
int32_t DeviceWindowControl::SendAlarmRequest(int32_t unitId) {
  return OnWindow([&](ComBrevClientWndWin& w) { return w.SendAlarmRequest(unitId); });
}

}  // namespace tuvo
