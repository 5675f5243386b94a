#include "tools/tuvo-controls/known_controls.h"

#include "controls/event/qel_event_ctrl.h"
#include "controls/jpeg/tuvo_jpeg_ctrl.h"

namespace tuvo::tools {

void RegisterKnownControls() {
  controls::RegisterQelEventControl();
  controls::RegisterTuvoJpegControl();
}

}  // namespace tuvo::tools
