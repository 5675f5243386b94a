#pragma once
// The main function of every service program:
//   prog install [name [description]]   writes and enables the systemd unit
//   prog uninstall [name]               disables and removes it (not while active)
//   prog [anything else]                runs the service in the foreground
// In the foreground the host builds the framework, creates the service's
// root, starts it and tells systemd "READY=1"; SIGTERM and SIGINT stop it,
// SIGUSR1 pauses and SIGUSR2 continues it.
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "framework/service/tuvo_service.h"

namespace tuvo {

struct ServiceHostConfig {
  ServiceHostConfig(std::string name, std::string display, std::function<std::unique_ptr<TuvoService>()> make,
                    std::string unitDescription = {})
      : defaultName(std::move(name)),
        displayName(std::move(display)),
        makeRoot(std::move(make)),
        description(std::move(unitDescription)) {}

  std::string defaultName;  // the service name without an install argument
  std::string displayName;  // the service's fixed name for people
  std::function<std::unique_ptr<TuvoService>()> makeRoot;
  // The unit's description without an install argument; empty: the display name.
  std::string description;
};

// Exit codes: install and uninstall 0 or -1 (255); a run 0 after a stop,
// -1 (255) when the root could not be made or started.
inline constexpr int kHostFailure = 255;

int RunServiceHost(const ServiceHostConfig& config, int argc, char** argv);

// The whole command line of a service program: "--help"/"-h" prints
// `usage` (exit 0), "once" starts and stops at once, "install" and
// "uninstall" (any letter case, with their optional words) and no argument
// go to RunServiceHost; anything else prints the usage on stderr (exit 2).
int RunServiceProgram(const ServiceHostConfig& config, const char* usage, int argc, char** argv);

// The foreground run alone; with `stopAfterStart` the service stops as soon
// as it has started (a start check).
int RunServiceForeground(const ServiceHostConfig& config, bool stopAfterStart);

}  // namespace tuvo
