/*
 * Supplies the real pieces behind ObjectEnv: device calls, timer threads, settings, configuration,
 * object lookup and multicast sockets. Device calls go from a service object through a stateless
 * adapter to ComBrevDeviceWindow::With, which holds the window's lock for that one call and yields
 * a fallback value once the window is gone. Timers and sockets wrap framework classes and are
 * owned by whoever asked for them, and each calls back into its target through a raw pointer, so
 * it must be ended before that target goes away.
 */
#include "services/device-family/core/com_brev_object_env.h"

#include <utility>

#include "framework/base/thread/owned_worker_thread.h"
#include "framework/base/system/util_system_info.h"
#include "framework/service/tuvo_service_object_manager.h"
#include "framework/transport/tuvo_transport_socket.h"
#include "services/device-family/core/com_brev_device_window.h"
#include "services/device-family/device/device_config.h"

namespace tuvo {
namespace {

// The objects' calls on the process's device window: each call holds the
// window for its duration and answers as for an unknown unit once the
// manager has removed it.
class DeviceWindowCalls final : public ComBrevDevice {
 public:
  int32_t ResetJpegStream(int32_t unitId, int32_t channel, int32_t rate, int32_t notify) override {
    return Call([&](ComBrevClientWndWin& w) { return w.ResetJpegStream(unitId, channel, rate, notify); }, -1);
  }
  int32_t ResetG711Stream(int32_t unitId, int32_t index, int32_t rate, int32_t notify) override {
    return Call([&](ComBrevClientWndWin& w) { return w.ResetG711Stream(unitId, index, rate, notify); }, -1);
  }
  uint8_t GetStreamHold(int32_t unitId) override {
    // The fallback is written as uint8_t because its type fixes the return type of Call; a plain 0
    // would make it an int.
    return Call([&](ComBrevClientWndWin& w) { return w.GetStreamHold(unitId); }, uint8_t{0});
  }
  void SetStreamHold(int32_t unitId, uint8_t value) override {
    Do([&](ComBrevClientWndWin& w) { w.SetStreamHold(unitId, value); });
  }
  uint8_t GetNotFound(int32_t unitId) override {
    return Call([&](ComBrevClientWndWin& w) { return w.GetNotFound(unitId); }, uint8_t{0});
  }
  void SetNotFound(int32_t unitId, uint8_t mark) override {
    Do([&](ComBrevClientWndWin& w) { w.SetNotFound(unitId, mark); });
  }
  void SetJpegRec(int32_t unitId, int32_t channel, bool on) override {
    Do([&](ComBrevClientWndWin& w) { w.SetJpegRec(unitId, channel, on ? 1 : 0); });
  }
  void SetJpegAlarm(int32_t unitId, int32_t channel, const std::string& text) override {
    Do([&](ComBrevClientWndWin& w) { w.SetJpegAlarm(unitId, channel, text); });
  }
  void SetJpegPosition(int32_t unitId, int32_t channel, const std::string& name) override {
    Do([&](ComBrevClientWndWin& w) { w.SetJpegPosition(unitId, channel, name); });
  }
  int32_t GetG711InState(int32_t unitId, int32_t index) override {
    return Call([&](ComBrevClientWndWin& w) { return w.GetG711InState(unitId, index); }, 0);
  }
  void SetG711InState(int32_t unitId, int32_t index, int32_t state) override {
    Do([&](ComBrevClientWndWin& w) { w.SetG711InState(unitId, index, state); });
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
  int32_t SendHttpRequest(int32_t unitId, const std::string& path, int32_t code, const std::string& text) override {
    return Call([&](ComBrevClientWndWin& w) { return w.SendHttpRequest(unitId, path, code, text); }, -1);
  }
  int32_t SendCameraRequest(int32_t unitId, int32_t channel, const std::string& path, int32_t code, int32_t x,
                            int32_t y) override {
    return Call([&](ComBrevClientWndWin& w) { return w.SendCameraRequest(unitId, channel, path, code, x, y); }, -1);
  }
  int32_t SendSearchRequest(const std::string& path, const std::string& ip, const std::string& user,
                            const std::string& password, int32_t code, int32_t port) override {
    return Call([&](ComBrevClientWndWin& w) { return w.SendSearchRequest(path, ip, user, password, code, port); },
                -1);
  }
  int32_t SendSerial(int32_t unitId, int32_t port, int32_t code, int32_t a, int32_t b) override {
    return Call([&](ComBrevClientWndWin& w) { return w.SendSerial(unitId, port, code, a, b); }, -1);
  }
  int32_t GetSerialState(int32_t unitId, int32_t port) override {
    return Call([&](ComBrevClientWndWin& w) { return w.GetSerialState(unitId, port); }, -1);
  }
  void SetSerialState(int32_t unitId, int32_t port, int32_t state) override {
    Do([&](ComBrevClientWndWin& w) { w.SetSerialState(unitId, port, state); });
  }
  int32_t ReserveSerial(int32_t unitId, int32_t port) override {
    return Call([&](ComBrevClientWndWin& w) { return w.ReserveSerial(unitId, port); }, -1);
  }
  int32_t ReleaseSerial(int32_t unitId, int32_t port) override {
    return Call([&](ComBrevClientWndWin& w) { return w.ReleaseSerial(unitId, port); }, -1);
  }
  int32_t ConnectSerial(int32_t unitId, int32_t port) override {
    return Call([&](ComBrevClientWndWin& w) { return w.ConnectSerial(unitId, port); }, -1);
  }
  int32_t DisconnectSerial(int32_t unitId, int32_t port) override {
    return Call([&](ComBrevClientWndWin& w) { return w.DisconnectSerial(unitId, port); }, -1);
  }
  void SetAlarmTrigger(int32_t unitId, int32_t channel, const std::string& trigger, int32_t minIntervalMs) override {
    Do([&](ComBrevClientWndWin& w) { w.SetAlarmTrigger(unitId, channel, trigger, minIntervalMs); });
  }
  int32_t SendAlarmRequest(int32_t unitId) override {
    return Call([&](ComBrevClientWndWin& w) { return w.SendAlarmRequest(unitId); }, -1);
  }

 private:
  // Result is deduced from `absent` alone, and the window's answer is converted to it. The lock is
  // held in shared mode while `use` runs, so `use` must not install or remove the window: the
  // exclusive lock would wait for this very call.
  template <class Use, class Result>
  static Result Call(Use&& use, Result absent) {
    return ComBrevDeviceWindow::With(std::forward<Use>(use), absent);
  }
  template <class Use>
  static void Do(Use&& use) {
    // With has to return a value, so a setter is wrapped in a lambda that returns a dummy 0.
    // Without a window the setter is silently dropped.
    ComBrevDeviceWindow::With(
        [&](ComBrevClientWndWin& w) {
          use(w);
          return 0;
        },
        0);
  }
};

class ThreadTimer final : public ObjectTimer {
 public:
  // The thread object already exists once the member is built, so its priority is set here, before
  // Start can set the periodic calls going.
  ThreadTimer(UtilObject* target, const char* name, int32_t priority) : thread_(target, name) {
    thread_->SetPriority(priority);
  }
  bool Start(int32_t argument, int32_t periodMs, int32_t firstDelayMs) override {
    return thread_->Start(argument, true, periodMs, firstDelayMs);
  }
  bool Stop() override { return thread_->Suspend(); }
  bool Restart(int32_t argument, int32_t delayMs) override {
    // Zero selects the immediate form, where no delay applies and -1 fills its place. Any other
    // value is passed on as the delay: Restart(7, 250) makes the next call with argument 7 after
    // 250 ms.
    return delayMs == 0 ? thread_->Restart(true, argument, -1) : thread_->Restart(false, argument, delayMs);
  }
  void End() override { thread_.End(); }

 private:
  OwnedWorkerThread thread_;  // ends its thread when the timer goes
};

class UdpMulticastSocket final : public MulticastSocket {
 public:
  // The buffer size and the client are set before Join can open the socket, so the first datagram
  // already finds both. The 1 is the argument with which the client's Recv is called. The client
  // is not owned.
  explicit UdpMulticastSocket(UtilLockedObject* client) {
    socket_.SetRecvBufferSize(kReceiveBlock);
    socket_.SetClient(client, 1);
  }
  // Runs End again even if the owner has already called it, so End has to tolerate a second call.
  ~UdpMulticastSocket() override { End(); }
  bool Join(const std::string& group, int32_t port) override {
    return socket_.InitMulticast(BaseString(group), port, BaseString(""), 0, 1);
  }
  void Leave() override { socket_.CloseSocket(); }
  void End() override {
    // The order matters: a delivery in progress may still be using the client, so the pointer is
    // cleared only after Exit has waited for it. Swapped, the client could vanish from under a
    // running delivery.
    socket_.Exit();  // waits out a delivery in progress
    socket_.SetClient(nullptr, 0);
  }

 private:
  // A UDP length field holds at most 65535, so a block of this size takes any datagram whole.
  static constexpr int32_t kReceiveBlock = 65536;
  TuvoTransportSocket socket_{0, kTransportUdp, kMakeOwning};
};

}  // namespace

// The functions capture nothing and do their lookups when called, so an environment can be made
// before the manager has installed a window, and copies of it behave alike.
ObjectEnv DefaultObjectEnv() {
  ObjectEnv env;
  env.device = []() -> std::shared_ptr<ComBrevDevice> {
    // One adapter serves all objects, as it has no state of its own. A pointer kept after the
    // window's removal stays valid, and its calls then give the fallback values.
    static const auto calls = std::make_shared<DeviceWindowCalls>();
    // This is only a snapshot: the window may go right after the check, which is why each call
    // looks for it again under the lock.
    return ComBrevDeviceWindow::Exists() ? calls : nullptr;
  };
  env.setting = [](const char* name, int32_t def, int32_t minimum, int32_t maximum) {
    return UtilSystemInfo(0).GetRegValue(name, def, minimum, maximum);
  };
  env.makeTimer = [](UtilObject* target, const char* name, int32_t priority) -> std::unique_ptr<ObjectTimer> {
    return std::make_unique<ThreadTimer>(target, name, priority);
  };
  env.activeConfig = [](const std::string& service) {
    TuvoServiceObjectCommon common = TuvoServiceObjectManager(0).GetServiceObjectCommon();
    // An empty handle comes back both when the common service object is missing and when no
    // service name is given; the check must precede the call through `common`.
    if (!common.HasImplementation() || service.empty()) return UtilValues();
    return common.getActiveConfig(service.c_str());
  };
  env.cameraRegistry = [] { return ReadCameraRegistrySettings(); };
  env.findObject = [](const std::string& node, const std::string& interfaceName) {
    return TuvoServiceObjectManager(0).GetServiceObject(BaseString(node), BaseString(interfaceName), nullptr);
  };
  env.makeMulticastSocket = [](UtilLockedObject* client) -> std::unique_ptr<MulticastSocket> {
    return std::make_unique<UdpMulticastSocket>(client);
  };
  return env;
}

}  // namespace tuvo
