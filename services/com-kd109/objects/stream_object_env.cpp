/*
 * Builds the real environment of the stream objects: two adapters put the framework's thread and
 * UDP socket behind the ObjectTimer and MulticastSocket interfaces, and DefaultStreamObjectEnv
 * fills each hook with a lambda. The lambdas capture nothing and look up the window, settings,
 * configuration and objects anew on each call, so copies of the environment behave alike.
 */
#include "services/com-kd109/objects/stream_object_env.h"

#include "framework/base/base_thread.h"
#include "framework/base/clock.h"
#include "framework/base/util_system_info.h"
#include "framework/service/tuvo_service_object_manager.h"
#include "framework/transport/tuvo_transport_socket.h"
#include "services/com-kd109/objects/device_window_calls.h"

namespace tuvo {
namespace {

class ThreadTimer final : public ObjectTimer {
 public:
  ThreadTimer(UtilObject* target, const char* name, int32_t priority) {
    thread_.SetTarget(target, name);
    thread_.SetPriority(priority);
  }
  // End runs here even if the owner has called it before, so the thread is ended before its target
  // can be forgotten.
  ~ThreadTimer() override { End(); }
  bool Start(int32_t argument, int32_t periodMs, int32_t firstDelayMs) override {
    return thread_.Start(argument, true, periodMs, firstDelayMs);
  }
  // Suspends the thread and does not exit it, since only End is final.
  bool Stop() override { return thread_.Suspend(); }
  bool Restart(int32_t argument, int32_t delayMs) override {
    // A delay of 0 takes the immediate form, with -1 in place of a delay; any other value is
    // passed on as the wait in milliseconds.
    return delayMs == 0 ? thread_.Restart(true, argument, -1) : thread_.Restart(false, argument, delayMs);
  }
  void End() override { thread_.Exit(); }

 private:
  BaseThread thread_{0, kThreadSingle, kMakeOwning};
};

class UdpMulticastSocket final : public MulticastSocket {
 public:
  explicit UdpMulticastSocket(UtilLockedObject* client) {
    socket_.SetRecvBufferSize(kReceiveBlock);
    socket_.SetClient(client, 1);
  }
  ~UdpMulticastSocket() override { End(); }
  bool Join(const std::string& group, int32_t port) override {
    return socket_.InitMulticast(BaseString(group), port, BaseString(""), 0, 1);
  }
  void Leave() override { socket_.CloseSocket(); }
  void End() override {
    // Exit must come before the client is cleared, or a delivery still running could lose its
    // client midway.
    socket_.Exit();  // waits out a delivery in progress
    socket_.SetClient(nullptr, 0);
  }

 private:
  static constexpr int32_t kReceiveBlock = 65536;
  TuvoTransportSocket socket_{0, kTransportUdp, kMakeOwning};
};

}  // namespace

StreamObjectEnv DefaultStreamObjectEnv() {
  StreamObjectEnv env;
  env.window = [] { return CurrentDeviceWindow(); };
  env.setting = [](const char* name, int32_t def, int32_t minimum, int32_t maximum) {
    return UtilSystemInfo(0).GetRegValue(name, def, minimum, maximum);
  };
  env.makeTimer = [](UtilObject* target, const char* name, int32_t priority) -> std::unique_ptr<ObjectTimer> {
    return std::make_unique<ThreadTimer>(target, name, priority);
  };
  env.activeConfig = [](const std::string& service) {
    TuvoServiceObjectCommon common = TuvoServiceObjectManager(0).GetServiceObjectCommon();
    return common.getActiveConfig(service.c_str());
  };
  env.findObject = [](const std::string& node, const std::string& interfaceName) {
    return TuvoServiceObjectManager(0).GetServiceObject(BaseString(node), BaseString(interfaceName), nullptr);
  };
  env.makeMulticastSocket = [](UtilLockedObject* client) -> std::unique_ptr<MulticastSocket> {
    return std::make_unique<UdpMulticastSocket>(client);
  };
  return env;
}

}  // namespace tuvo
