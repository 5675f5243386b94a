#pragma once
// Registers the inner sessions that reach a service's objects and its
// configuration: property (slot 2), control (slot 3) and stream (slot 4)
// of the server-session factory that the network setup made. Added as a
// layer after the network setup, so it ends first.
#include <memory>

#include "framework/base/object/util_factory.h"
#include "framework/service/sessions/tuvo_server_session_control.h"
#include "framework/service/sessions/tuvo_server_session_property.h"
#include "framework/service/sessions/tuvo_server_session_stream.h"

namespace tuvo {

class TuvoObjectSessionsSetup {
 public:
  TuvoObjectSessionsSetup();
  ~TuvoObjectSessionsSetup();
  TuvoObjectSessionsSetup(const TuvoObjectSessionsSetup&) = delete;
  TuvoObjectSessionsSetup& operator=(const TuvoObjectSessionsSetup&) = delete;

 private:
  std::unique_ptr<UtilFactoryEntry<TuvoServerSessionProperty>> property_;
  std::unique_ptr<UtilFactoryEntry<TuvoServerSessionControl>> control_;
  std::unique_ptr<UtilFactoryEntry<TuvoServerSessionStream>> stream_;
};

}  // namespace tuvo
