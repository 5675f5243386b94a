#pragma once
// Gives the main window its five list pages (devices, cameras, alarm
// events, schedules, users) and the system settings dialog.
namespace tuvo::setup {

struct SetupPorts;
class CMaralSetupDlg;

// `ports` outlives the window.
void InstallSetupDialogs(SetupPorts& ports, CMaralSetupDlg& window);

}  // namespace tuvo::setup
