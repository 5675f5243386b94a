#include "tools/tuvo-controls/known_controls.h"

#include "controls/event/qel_event_ctrl.h"

namespace tuvo::tools {

void RegisterKnownControls() { controls::RegisterQelEventControl(); }

}  // namespace tuvo::tools
