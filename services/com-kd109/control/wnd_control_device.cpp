/*
 * Passes the control objects' device calls straight to the client window in wnd_ and hands back
 * its results unchanged. Unlike DeviceWindowControl it does not look the window up for each call,
 * so it adds no -1 of its own. SetJpegPosition is the exception to plain forwarding: it checks the
 * channel and finds the unit itself.
 */
#include "services/com-kd109/control/control_device.h"

#include "services/com-kd109/device/com_brev_client_wnd_win.h"

namespace tuvo {

int32_t WndControlDevice::SendHttpRequest(int32_t unitId, const std::string& path, int32_t code,
                                          const std::string& text) {
  return wnd_.SendHttpRequest(unitId, path, code, text);
}
int32_t WndControlDevice::SendCameraRequest(int32_t unitId, int32_t channel, const std::string& path, int32_t code,
                                            int32_t x, int32_t y) {
  return wnd_.SendCameraRequest(unitId, channel, path, code, x, y);
}
int32_t WndControlDevice::SendSearchRequest(const std::string& path, const std::string& ip, const std::string& user,
                                            const std::string& password, int32_t code, int32_t port) {
  return wnd_.SendSearchRequest(path, ip, user, password, code, port);
}
int32_t WndControlDevice::SendSerial(int32_t unitId, int32_t port, int32_t code, int32_t a, int32_t b) {
  return wnd_.SendSerial(unitId, port, code, a, b);
}
int32_t WndControlDevice::GetSerialState(int32_t unitId, int32_t port) { return wnd_.GetSerialState(unitId, port); }
// No result comes back, so a caller that has to know the outcome must read it with GetSerialState.
void WndControlDevice::SetSerialState(int32_t unitId, int32_t port, int32_t state) {
  wnd_.SetSerialState(unitId, port, state);
}
int32_t WndControlDevice::ReserveSerial(int32_t unitId, int32_t port) { return wnd_.ReserveSerial(unitId, port); }
int32_t WndControlDevice::ReleaseSerial(int32_t unitId, int32_t port) { return wnd_.ReleaseSerial(unitId, port); }
int32_t WndControlDevice::ConnectSerial(int32_t unitId, int32_t port) { return wnd_.ConnectSerial(unitId, port); }
int32_t WndControlDevice::DisconnectSerial(int32_t unitId, int32_t port) {
  return wnd_.DisconnectSerial(unitId, port);
}
void WndControlDevice::SetJpegPosition(int32_t unitId, int32_t channel, const std::string& name) {
  // Channels outside 0-3 are dropped without a report: channel 4 returns here, before the unit is
  // looked up.
  if (channel < 0 || channel > 3) return;
  // The unit is reached in two steps, from id to slot and from slot to unit. The null test
  // matters: without a unit there is nothing to store the name in, and the call ends quietly.
  const int32_t slot = wnd_.FindUnit(unitId);
  if (ComBrevUnitInfo* unit = wnd_.GetUnit(slot)) unit->SetPositionName(name, channel);
}
// Channel and interval go on as given; the channel check of SetJpegPosition is not repeated here.
void WndControlDevice::SetAlarmTrigger(int32_t unitId, int32_t channel, const std::string& trigger,
                                       int32_t minIntervalMs) {
  wnd_.SetAlarmTrigger(unitId, channel, trigger, minIntervalMs);
}
int32_t WndControlDevice::SendAlarmRequest(int32_t unitId) { return wnd_.SendAlarmRequest(unitId); }

}  // namespace tuvo
