// MaralSetup: the setup program. It copies every service's settings into a
// private working database, lets the installer edit them and writes them
// back, then restarts the services.
#include <cstdio>
#include <cstring>

#include "platform/desktop/desktop_app.h"
#include "setup/app/dialog_transfer_ui.h"
#include "setup/app/maral_setup_app.h"
#include "setup/app/setup_program_framework.h"
#include "setup/program/app_ports.h"
#include "setup/program/setup_pages.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    const bool help = std::strcmp(argv[1], "--help") == 0;
    std::fprintf(help ? stdout : stderr, "usage: MaralSetup\nThe setup program of the recorder (a window).\n");
    return help ? 0 : 2;
  }
  tuvo::setup::SetupProgramFramework framework;
  tuvo::desk::DesktopApp app(argc, argv);
  tuvo::setup::CMaralSetupApp setup(tuvo::setup::CMaralSetupApp::InstalledFolders(), tuvo::setup::WindowPrompts());
  tuvo::setup::AppPorts ports(setup);
  setup.prepareMainWindow = [&ports](tuvo::setup::CMaralSetupDlg& window) {
    tuvo::setup::InstallSetupDialogs(ports, window);
  };
  // The whole run happens inside; the program ends when it returns.
  return setup.InitInstance();
}
