// Maral: the operator's viewer. Registers the controls it hosts, runs the
// main dialog modally and ends when it returns.
#include "controls/cameractrl/qel_camera_ctrl.h"
#include "controls/event/qel_event_ctrl.h"
#include "controls/g711/tuvo_g711_ctrl.h"
#include "controls/g711in/tuvo_g711_in_ctrl.h"
#include "controls/info/qel_info_ctrl.h"
#include "controls/jpeg/tuvo_jpeg_ctrl.h"
#include "controls/qelview/qel_view_ctrl.h"
#include "platform/desktop/desktop_app.h"
#include "viewer/shell/maral_dlg.h"
#include "viewer/skin/skin_folder.h"

int main(int argc, char** argv) {
  tuvo::desk::DesktopApp app(argc, argv);
  tuvo::controls::RegisterQelCameraCtrlControl();
  tuvo::controls::RegisterQelEventControl();
  tuvo::controls::RegisterQelInfoControl();
  tuvo::controls::RegisterTuvoJpegControl();
  tuvo::controls::RegisterTuvoG711Control();
  tuvo::controls::RegisterTuvoG711InControl();
  tuvo::controls::RegisterQelViewControl();
  // The skin's pictures, read by id from the program folder when first drawn.
  tuvo::viewer::UseSkinPictures(tuvo::viewer::ProgramSkinFolder());
  tuvo::viewer::CMaralDlg dlg;
  dlg.DoModal(nullptr, tuvo::desk::Rect{0, 0, 1024, 768});
  return 0;
}
