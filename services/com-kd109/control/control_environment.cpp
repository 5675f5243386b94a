/*
 * Holds the process-wide replacements for the device, the configuration and the camera registry,
 * and falls back to the real sources where none is set. Setters store a replacement under one
 * mutex; accessors take a copy under it and work with that after letting it go.
 */
#include "services/com-kd109/control/control_environment.h"

#include <mutex>

#include "framework/service/tuvo_service_object_manager.h"
#include "services/com-kd109/device/device_config.h"
#include "services/com-kd109/service/com_brev_device_window.h"

namespace tuvo {
namespace {

struct Environment {
  std::mutex lock;
  std::shared_ptr<ControlDevice> device;                // guarded by lock
  ControlObjectEnvironment::ConfigSource config;        // guarded by lock
  std::function<UtilValues()> cameraRegistry;           // guarded by lock
};

// Built on first use, which C++ makes thread-safe, so callers don't depend on the order in which
// static objects are set up.
Environment& Env() {
  static Environment env;
  return env;
}

UtilValues ManagerActiveConfig(const std::string& serviceName) {
  TuvoServiceObjectManager manager(0);
  return manager.GetServiceObjectCommon().getActiveConfig(serviceName.c_str());
}

}  // namespace

std::shared_ptr<ControlDevice> ControlObjectEnvironment::Device() {
  {
    std::lock_guard lock(Env().lock);
    if (Env().device) return Env().device;
  }
  // One adapter serves all callers, as it keeps no window. The window can still go after the
  // Exists check; a call through the adapter then gives -1.
  static const auto window = std::make_shared<DeviceWindowControl>();
  return ComBrevDeviceWindow::Exists() ? window : nullptr;
}

// An empty pointer brings back the fallback to the process's window.
void ControlObjectEnvironment::SetDevice(std::shared_ptr<ControlDevice> device) {
  std::lock_guard lock(Env().lock);
  Env().device = std::move(device);
}

UtilValues ControlObjectEnvironment::ActiveConfig(const std::string& serviceName) {
  // The source is copied and called outside the lock. Called inside, a source that used this class
  // itself would block on the mutex, which is not recursive.
  ConfigSource source;
  {
    std::lock_guard lock(Env().lock);
    source = Env().config;
  }
  return source ? source(serviceName) : ManagerActiveConfig(serviceName);
}

void ControlObjectEnvironment::SetConfigSource(ConfigSource source) {
  std::lock_guard lock(Env().lock);
  Env().config = std::move(source);
}

UtilValues ControlObjectEnvironment::CameraRegistrySettings() {
  std::function<UtilValues()> source;
  {
    std::lock_guard lock(Env().lock);
    source = Env().cameraRegistry;
  }
  return source ? source() : ReadCameraRegistrySettings();
}

void ControlObjectEnvironment::SetCameraRegistrySource(std::function<UtilValues()> source) {
  std::lock_guard lock(Env().lock);
  Env().cameraRegistry = std::move(source);
}

void ControlObjectEnvironment::Reset() {
  std::lock_guard lock(Env().lock);
  Env().device.reset();
  Env().config = nullptr;
  Env().cameraRegistry = nullptr;
}

}  // namespace tuvo
