/*
 * Passes the base constructor a callback that registers both prototypes and the manager type; it
 * captures nothing, so it needs no finished PlayService when run.
 */
#include "services/play/play_service.h"

#include "services/play/play_rec_inspector.h"
#include "services/play/play_service_object.h"
#include "services/play/play_service_object_manager.h"

namespace tuvo::play {

PlayService::PlayService()
    : TuvoServiceRoot(kServiceName, "PlayService", [](ServiceRegistrations& r) {
        r.AddPrototype<PlayServiceObject>(kSequencerSlot);
        r.AddPrototype<PlayRecInspectorServiceObject>(kInspectorSlot);
        r.SetManager<PlayServiceObjectManager>();
      }) {}

}  // namespace tuvo::play
