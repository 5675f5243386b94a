/*
 * Builds one factory entry per session kind, each under its own slot constant, and drops them in
 * reverse order, so the last one registered goes first.
 */
#include "framework/service/sessions/tuvo_object_sessions_setup.h"

namespace tuvo {

TuvoObjectSessionsSetup::TuvoObjectSessionsSetup()
    : property_(std::make_unique<UtilFactoryEntry<TuvoServerSessionProperty>>(kServerSessionProperty)),
      control_(std::make_unique<UtilFactoryEntry<TuvoServerSessionControl>>(kServerSessionControl)),
      stream_(std::make_unique<UtilFactoryEntry<TuvoServerSessionStream>>(kServerSessionStream)) {}

TuvoObjectSessionsSetup::~TuvoObjectSessionsSetup() {
  stream_.reset();
  control_.reset();
  property_.reset();
}

}  // namespace tuvo
