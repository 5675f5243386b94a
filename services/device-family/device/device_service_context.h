#pragma once
// What the device sessions need of the service around them: the service
// objects that receive their answers and reports, and a few configuration
// values. The device service objects and their manager implement it; tests
// use recording stand-ins.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "framework/values/message/tuvo_message.h"

namespace tuvo {

// A service object as the device sessions see it: it takes messages of type
// 2 (answers, reports, blank pictures) on the session's thread and guards
// itself.
class DeviceMessageReceiver {
 public:
  virtual ~DeviceMessageReceiver() = default;
  virtual int32_t Message(TuvoMessage& message, int32_t argument) = 0;
};

// The texts error reports carry ("/errorMessage/..." of the configuration).
struct DeviceErrorTexts {
  std::string notConnect;
  std::string notFound;
  std::string notEncoded;
};

// One stored camera position (its pan, tilt and zoom in the system's units).
struct StoredPosition {
  std::string name;
  int32_t pan = 0;
  int32_t tilt = 0;
  int32_t zoom = 0;
};

// The stored positions of the camera that one serial port steers.
struct SerialCameraPositions {
  int32_t videoChannel = -1;
  std::map<int32_t, StoredPosition> positions;  // by position id; the first entry of an id wins
};

class DeviceServiceContext {
 public:
  virtual ~DeviceServiceContext() = default;
  // The service object serving `node` (the service name followed by the
  // node path) on `interface`; empty when none does.
  virtual std::shared_ptr<DeviceMessageReceiver> GetServiceObject(const std::string& node,
                                                                   const std::string& interface) = 0;
  // Changes whenever service objects come or go, so a session may keep
  // what it looked up while it stays the same; 0: not known (look up each
  // time).
  virtual uint64_t GetObjectsGeneration() { return 0; }
  virtual DeviceErrorTexts GetErrorTexts(const std::string& /*service*/) { return {}; }
  // The "name" of the "jpegChList" entry `channel` of unit `unitId` (the
  // camera name sent with its pictures); empty when none.
  virtual std::string GetCameraName(const std::string& /*service*/, int32_t /*unitId*/, int32_t /*channel*/) {
    return {};
  }
  // The "name" of the "/unitList" entry `unitId` (named in alarm warnings).
  virtual std::string GetUnitName(const std::string& /*service*/, int32_t /*unitId*/) { return {}; }
  // The camera model configured for a serial port (its "serialChList" entry's "type").
  virtual std::string GetSerialCameraType(const std::string& /*service*/, int32_t /*unitId*/, int32_t /*port*/) {
    return {};
  }
  // The positions the camera registry stores for the camera whose control
  // node is `controlNode` (service name followed by the port's node).
  virtual SerialCameraPositions GetStoredPositions(const std::string& /*controlNode*/) { return {}; }
};

}  // namespace tuvo
