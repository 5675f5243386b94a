#pragma once
// What the device sessions read of the configuration, taken from the values
// trees the service object manager holds: the error texts of the reports,
// the camera model of a serial port, and the stored positions the camera
// registry keeps for the camera a serial port steers. The manager's
// DeviceServiceContext answers with these.
#include <string>

#include "framework/values/tree/util_values.h"
#include "services/device-family/device/device_service_context.h"

namespace tuvo {

// "/errorMessage/notConnect", "notFoundCamera" and "notEncoded"; a missing
// entry gives an empty text.
DeviceErrorTexts ReadDeviceErrorTexts(const UtilValues& config);

// The "name" of the first "jpegChList" entry whose "id" is `channel`, under
// the first "/unitList" entry whose "id" is `unitId`; empty when none.
std::string ReadCameraName(const UtilValues& config, int32_t unitId, int32_t channel);
// The "name" of the first "/unitList" entry whose "id" is `unitId`.
std::string ReadUnitName(const UtilValues& config, int32_t unitId);

// The "type" of the first "serialChList" entry whose "id" is `port`, under
// the first "/unitList" entry whose "id" is `unitId`; empty when none.
std::string ReadSerialCameraType(const UtilValues& config, int32_t unitId, int32_t port);

// From the camera registry's configuration: the camera whose
// "live/control/targetNode" is `controlNode` gives the video channel (the
// number after the last "[" of its "live/video/targetNode") and its
// positions ("positionList" entries with all of id, name, pan, tilt, zoom;
// the first entry of an id wins).
SerialCameraPositions ReadStoredPositions(const UtilValues& cameraConfig, const std::string& controlNode);

// The camera registry's settings as its property client in local-setting
// mode reads them ("tuvo.camera.maral[0]/localSetting": its configuration
// with its setting file over it); an empty handle when they cannot be read.
UtilValues ReadCameraRegistrySettings();

}  // namespace tuvo
