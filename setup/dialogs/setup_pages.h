#pragma once
// Gives the main window its five list pages (devices, cameras, alarm
// events, schedules, users) and the system settings dialog.
namespace tuvo::setup {

class CMaralSetupApp;
class CMaralSetupDlg;

void InstallSetupDialogs(CMaralSetupApp& app, CMaralSetupDlg& window);

}  // namespace tuvo::setup
