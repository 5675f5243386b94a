// The prototypes of the root's registration table. Each class adds, under
// its slot's comment, its header and one TUVO_KD109_PROTOTYPE line.
#include "services/com-kd109/service/com_kd109_prototypes.h"

// slot 0: stream.video.jpeg, ComBrevServiceObjectJpegStream
#include "services/device-family/objects/com_brev_service_object_jpeg_stream.h"
TUVO_KD109_PROTOTYPE(kSlotJpegStream, ComBrevServiceObjectJpegStream)

// slot 1: stream.audio.g711.out, ComBrevServiceObjectG711Stream
#include "services/device-family/objects/com_brev_service_object_g711_stream.h"
TUVO_KD109_PROTOTYPE(kSlotG711Stream, ComBrevServiceObjectG711Stream)

// slot 2: stream.audio.g711.in, ComBrevServiceObjectG711InStream
#include "services/device-family/objects/com_brev_service_object_g711_in_stream.h"
TUVO_KD109_PROTOTYPE(kSlotG711InStream, ComBrevServiceObjectG711InStream)

// slot 3: stream.audio.g711.out (loopback), ComBrevServiceObjectG711LoopbackStream
TUVO_KD109_PROTOTYPE(kSlotG711LoopbackStream, ComBrevServiceObjectG711LoopbackStream)

// slot 4: control.5xx, ComBrevServiceObjectHttpCtrl
#include "services/device-family/control/com_brev_service_object_http_ctrl.h"
TUVO_KD109_PROTOTYPE(kSlotHttpCtrl, ComBrevServiceObjectHttpCtrl)

// slot 5: control.camera, ComBrevServiceObjectCameraCtrl
#include "services/device-family/control/com_brev_service_object_camera_ctrl.h"
TUVO_KD109_PROTOTYPE(kSlotCameraCtrl, ComBrevServiceObjectCameraCtrl)

// slot 6: control.search, ComBrevServiceObjectSearchCtrl
#include "services/device-family/control/com_brev_service_object_search_ctrl.h"
TUVO_KD109_PROTOTYPE(kSlotSearchCtrl, ComBrevServiceObjectSearchCtrl)

// slot 7: control.event, ComBrevServiceObjectAlarmCtrl
#include "services/device-family/control/com_brev_service_object_alarm_ctrl.h"
TUVO_KD109_PROTOTYPE(kSlotAlarmCtrl, ComBrevServiceObjectAlarmCtrl)

// slot 8: stream.video.jpeg (multicast), ComBrevServiceObjectMulticastJpegStream
#include "services/device-family/objects/com_brev_service_object_multicast_jpeg_stream.h"
TUVO_KD109_PROTOTYPE(kSlotMulticastJpegStream, ComBrevServiceObjectMulticastJpegStream)

// end of the slots

void tuvo::AddComBrevPrototypes(ServiceObjectPrototypes& table) {
  AddPrototypeAt<kSlotJpegStream>(table);
  AddPrototypeAt<kSlotG711Stream>(table);
  AddPrototypeAt<kSlotG711InStream>(table);
  AddPrototypeAt<kSlotG711LoopbackStream>(table);
  AddPrototypeAt<kSlotHttpCtrl>(table);
  AddPrototypeAt<kSlotCameraCtrl>(table);
  AddPrototypeAt<kSlotSearchCtrl>(table);
  AddPrototypeAt<kSlotAlarmCtrl>(table);
  AddPrototypeAt<kSlotMulticastJpegStream>(table);
}
