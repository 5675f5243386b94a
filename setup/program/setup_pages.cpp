/*
 * Connects the main window to its pages and to the system settings dialog by giving it two
 * functions. Both hold a reference to app, and the second one also to the window, so app must live
 * as long as the window may call them.
 */
#include "setup/program/setup_pages.h"

#include "setup/app/maral_setup_dlg.h"
#include "setup/dialogs/alarm_event_pages.h"
#include "controls/jpeg/tuvo_jpeg_ctrl.h"
#include "setup/dialogs/camera_pages.h"
#include "setup/dialogs/position_reg_dlg.h"
#include "setup/dialogs/schedule_pages.h"
#include "setup/dialogs/system_setting_dlg.h"
#include "setup/dialogs/unit_pages.h"
#include "setup/dialogs/user_pages.h"

namespace tuvo::setup {

void InstallSetupDialogs(SetupPorts& app, CMaralSetupDlg& window) {
  controls::RegisterTuvoJpegControl();  // the camera view's live picture
  window.pageFactory = [&app](int index) -> std::unique_ptr<ListPage> {
    switch (index) {
      case 0: return std::make_unique<CUnitListDlg>(app);
      case 1: {
        auto page = std::make_unique<CCameraListDlg>(app);
        // The page is moved out on return but stays at the same address, and it owns the function
        // that holds self, so the pointer stays valid.
        CCameraListDlg* self = page.get();
        page->openCameraView = [&app, self](const std::string& camera, int panTilt) {
          CPositionRegDlg dialog(app, camera, panTilt);
          dialog.Run(self);
        };
        return page;
      }
      case 2: return std::make_unique<CAlarmEventListDlg>(app);
      case 3: return std::make_unique<CScheduleListDlg>(app);
      // Index 4 and any unexpected one give the user page.
      default: return std::make_unique<CUserListDlg>(app);
    }
  };
  window.systemSettingsDialog = [&app, &window](SystemSettings& settings) {
    return RunSystemSettingDialog(app, &window, settings);
  };
}

}  // namespace tuvo::setup
