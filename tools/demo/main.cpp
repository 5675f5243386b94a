// tuvo.demo: a service on the framework's service host, with one demo
// control object and one demo stream object (test scaffolding until the real
// services exist).
//   tuvo.demo install [name [description]] | uninstall [name]
//   tuvo.demo            runs until SIGTERM/SIGINT (SIGUSR1 pauses, SIGUSR2 continues)
//   tuvo.demo once       starts and stops at once (a start check)
// Its configuration is "tuvo_config.xml" and "tuvo.demo_config.xml" in the
// program folder's conf/ (tools/demo/conf holds the shipped pair).
#include <cstring>

#include "framework/service/host/service_host.h"
#include "tools/demo/demo_service.h"

int main(int argc, char** argv) {
  const tuvo::ServiceHostConfig config{tuvo::demo::DemoService::kServiceName, tuvo::demo::DemoService::kDisplayName,
                                       [] { return std::make_unique<tuvo::demo::DemoService>(); }};
  if (argc > 1 && std::strcmp(argv[1], "once") == 0) return tuvo::RunServiceForeground(config, true);
  return tuvo::RunServiceHost(config, argc, argv);
}
