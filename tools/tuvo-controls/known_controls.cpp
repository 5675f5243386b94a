/*
 * Calls the register function of each control library in turn. The tool's main runs it after
 * reading the arguments and before it lists ProgIDs or hosts anything, since both steps depend on
 * these registrations.
 */
#include "tools/tuvo-controls/known_controls.h"

#include "controls/cameractrl/qel_camera_ctrl.h"
#include "controls/event/qel_event_ctrl.h"
#include "controls/g711/tuvo_g711_ctrl.h"
#include "controls/g711in/tuvo_g711_in_ctrl.h"
#include "controls/info/qel_info_ctrl.h"
#include "controls/jpeg/tuvo_jpeg_ctrl.h"
#include "controls/qelview/qel_view_ctrl.h"

namespace tuvo::tools {

void RegisterKnownControls() {
  controls::RegisterQelCameraCtrlControl();
  controls::RegisterQelEventControl();
  controls::RegisterQelInfoControl();
  controls::RegisterTuvoJpegControl();
  controls::RegisterTuvoG711Control();
  controls::RegisterTuvoG711InControl();
  controls::RegisterQelViewControl();
}

}  // namespace tuvo::tools
