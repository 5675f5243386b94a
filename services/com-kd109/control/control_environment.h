#pragma once
// What the control objects find around them in the process: the device
// window (while the manager keeps one), the active configuration of a
// service name, and the camera registry's settings. The manager fills it;
// tests put stand-ins in. Every accessor is safe from any thread.
#include <functional>
#include <memory>
#include <string>

#include "framework/values/util_values.h"
#include "services/com-kd109/control/control_device.h"

namespace tuvo {

class ControlObjectEnvironment {
 public:
  using ConfigSource = std::function<UtilValues(const std::string& serviceName)>;

  // The device window; empty while there is none. Without a stand-in set,
  // the window the manager installed.
  static std::shared_ptr<ControlDevice> Device();
  static void SetDevice(std::shared_ptr<ControlDevice> device);

  // The active configuration of a service name. Without a source set, the
  // manager in slot 0 of its factory is asked through its common object.
  static UtilValues ActiveConfig(const std::string& serviceName);
  static void SetConfigSource(ConfigSource source);

  // The settings tree of the camera registry service ("tuvo.camera.maral"),
  // read from its files; an empty handle when it cannot be read.
  static UtilValues CameraRegistrySettings();
  static void SetCameraRegistrySource(std::function<UtilValues()> source);

  // Back to the process defaults (no device, the manager's configuration).
  static void Reset();
};

}  // namespace tuvo
