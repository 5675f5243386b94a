/*
 * Forwards the stream objects' device calls to the one device window of the process.
 * CurrentDeviceWindow hands out a shared adapter that keeps no state, and each of its methods
 * wraps one window method in a lambda and passes it through Call to ComBrevDeviceWindow::With.
 * Along with the lambda goes the answer to give when there is no window: -1 for actions, 0 for
 * state reads.
 */
#include "services/com-kd109/objects/device_window_calls.h"

#include "services/com-kd109/service/com_brev_device_window.h"

namespace tuvo {
namespace {

class DeviceWindowCalls final : public StreamDeviceWindow {
 public:
  int32_t ResetJpegStream(int32_t unitId, int32_t channel, int32_t rate, int32_t notify) override {
    return Call([&](ComBrevClientWndWin& w) { return w.ResetJpegStream(unitId, channel, rate, notify); }, -1);
  }
  int32_t ResetG711Stream(int32_t unitId, int32_t index, int32_t rate, int32_t notify) override {
    return Call([&](ComBrevClientWndWin& w) { return w.ResetG711Stream(unitId, index, rate, notify); }, -1);
  }
  uint8_t GetStreamHold(int32_t unitId) override {
    return Call([&](ComBrevClientWndWin& w) { return w.GetStreamHold(unitId); }, uint8_t{0});
  }
  void SetStreamHold(int32_t unitId, uint8_t value) override {
    // The wrapped method returns void, so the comma expression supplies a 0 for Call to return;
    // the result is dropped here.
    Call([&](ComBrevClientWndWin& w) { return (w.SetStreamHold(unitId, value), 0); }, 0);
  }
  uint8_t GetNotFound(int32_t unitId) override {
    return Call([&](ComBrevClientWndWin& w) { return w.GetNotFound(unitId); }, uint8_t{0});
  }
  void SetNotFound(int32_t unitId, uint8_t mark) override {
    Call([&](ComBrevClientWndWin& w) { return (w.SetNotFound(unitId, mark), 0); }, 0);
  }
  void SetJpegRec(int32_t unitId, int32_t channel, bool on) override {
    Call([&](ComBrevClientWndWin& w) { return (w.SetJpegRec(unitId, channel, on ? 1 : 0), 0); }, 0);
  }
  void SetJpegAlarm(int32_t unitId, int32_t channel, const std::string& text) override {
    Call([&](ComBrevClientWndWin& w) { return (w.SetJpegAlarm(unitId, channel, text), 0); }, 0);
  }
  int32_t GetG711InState(int32_t unitId, int32_t index) override {
    // The fallback 0 equals kG711InNoSession, so without a window a caller reads the channel as
    // having no session.
    return Call([&](ComBrevClientWndWin& w) { return w.GetG711InState(unitId, index); }, 0);
  }
  void SetG711InState(int32_t unitId, int32_t index, int32_t state) override {
    Call([&](ComBrevClientWndWin& w) { return (w.SetG711InState(unitId, index, state), 0); }, 0);
  }
  int32_t ReserveG711In(int32_t unitId, int32_t index) override {
    return Call([&](ComBrevClientWndWin& w) { return w.ReserveG711In(unitId, index); }, -1);
  }
  int32_t ConnectG711In(int32_t unitId, int32_t index) override {
    return Call([&](ComBrevClientWndWin& w) { return w.ConnectG711In(unitId, index); }, -1);
  }
  int32_t DisconnectG711In(int32_t unitId, int32_t index) override {
    return Call([&](ComBrevClientWndWin& w) { return w.DisconnectG711In(unitId, index); }, -1);
  }
  int32_t SendG711In(int32_t unitId, int32_t channel, uint32_t stamp, const uint8_t* audio512) override {
    return Call([&](ComBrevClientWndWin& w) { return w.SendG711In(unitId, channel, stamp, audio512); }, -1);
  }

 private:
  // Result is deduced from the absent value, which is why the byte getters pass uint8_t{0} and not
  // a plain 0.
  template <class Use, class Result>
  static Result Call(Use&& use, Result absent) {
    return ComBrevDeviceWindow::With(std::forward<Use>(use), absent);
  }
};

}  // namespace

std::shared_ptr<StreamDeviceWindow> CurrentDeviceWindow() {
  static const auto calls = std::make_shared<DeviceWindowCalls>();
  // This test holds only for the moment. The window can go while a caller still has the pointer,
  // which does not keep it alive; later calls then give their absent values.
  return ComBrevDeviceWindow::Exists() ? calls : nullptr;
}

}  // namespace tuvo
