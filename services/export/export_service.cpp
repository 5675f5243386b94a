/*
 * Hands the service root a callback that registers the export object's prototype and the manager
 * for its objects.
 */
#include "services/export/export_service.h"

#include "services/export/export_service_object.h"

namespace tuvo::exportavi {

ExportService::ExportService()
    : TuvoServiceRoot(kServiceName, "ExportAviService", [](ServiceRegistrations& r) {
        r.AddPrototype<ExportServiceObject>(0);
        r.SetManager<ExportServiceObjectManager>();
      }) {}

}  // namespace tuvo::exportavi
