#include "tools/demo/demo_ssp_server.h"

#include "framework/base/util_system_info.h"
#include "framework/session/server/tuvo_server_session_manager.h"

namespace demo {

bool DemoSspServer::Start(tuvo::BaseLog& log) {
  const int32_t port = tuvo::UtilSystemInfo(0).GetRegValue("Demo.sspPort", kDefaultPort, 0, 65535);
  if (port > 0 && port <= 1023) {
    log.Fatal(0, tuvo::BaseString(""), tuvo::BaseString("settingPort error"), port);
    return false;
  }
  if (!socket_.Start(port)) {
    log.Fatal(0, tuvo::BaseString("ssp port"), tuvo::BaseString("cannot listen"), port);
    return false;
  }
  // The port in use, also when the system chose it (tests read it here).
  log.Info(0, tuvo::BaseString("ssp port"), tuvo::BaseString(""), socket_.GetPort());
  return true;
}

void DemoSspServer::Stop() {
  socket_.Stop();
  tuvo::TuvoServerSessionManager(0).Stop();
}

}  // namespace demo
