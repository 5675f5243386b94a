#pragma once
// Every panel and common dialog of the viewer, for the main dialog and the
// managers that drive them.
#include "viewer/panels/cam_ctrl_dlg.h"
#include "viewer/panels/event_list_dlg.h"
#include "viewer/panels/event_search_dlg.h"
#include "viewer/panels/layout_dlg.h"
#include "viewer/panels/message_dlgs.h"
#include "viewer/panels/page_dlg.h"
#include "viewer/panels/password_dlg.h"
#include "viewer/panels/play_ope_dlg.h"
#include "viewer/panels/rec_dlg.h"
#include "viewer/panels/soft_keyboard_dlg.h"
#include "viewer/panels/title_dlg.h"
#include "viewer/panels/volume_dlg.h"
