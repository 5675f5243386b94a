// The export's requests to the sequencer that the worker waits for: the
// seeks and steps it sends itself, and the play time.
#include "services/export/export_job.h"
#include "services/export/export_service_object.h"

namespace tuvo::exportavi {

bool ExportServiceObject::Request(ExportJob& job, ExportSessions& sessions, const StepValues& values) {
  if (sessions.control.SetControl(Parameters(values), settings_.requestTimeoutMs)) return true;
  ++job.failures;
  const bool seek = values.begin()->second == "seek";
  log_.Error(kTagWorker, BaseString(values.begin()->second), BaseString(seek ? "seekCmd Error" : "stepCmd Error"),
             job.failures);
  return false;
}

std::optional<int64_t> ExportServiceObject::PlayTime(ExportJob& job, ExportSessions& sessions) {
  const UtilTypedValue value = sessions.control.GetControl(BaseString("time"), false, settings_.requestTimeoutMs);
  int64_t time = 0;
  const std::string text = value.HasImplementation() ? value.GetString().Str() : std::string();
  if (rec::ParseTimeText(text, time)) return time;
  ++job.failures;
  log_.Error(kTagWorker, BaseString("time"), BaseString("GetControl Error"), job.failures);
  return std::nullopt;
}

}  // namespace tuvo::exportavi
