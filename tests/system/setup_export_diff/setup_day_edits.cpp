// The setup program's import, an installer's edits made through the pages
// and dialogs the installer would use (filled as a person fills them, then
// OK), and the export without its restart, against the settings files below
// TUVO_ROOT; for the system test that compares every setting before and after.
//
// usage: setup_day_edits [--edit]
//   without --edit: import, then export (the round trip with no edits).
//   --edit: camera "Entrance" renamed "Front" in its encoder's dialog, the
//   recording time of the alarm event "Door" → "Lobby" set to 60 s, the start
//   of the "Parking" schedule set to 21:30, the users "night" (every right)
//   and "patrol" (playback only) registered.
// Prints "import N" and "export N" (failure codes) and every message the
// program showed; exits 0 only when both codes are 0 and nothing was shown.
#include <QDateTimeEdit>
#include <QTime>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/desktop_app.h"
#include "setup/app/maral_setup_app.h"
#include "setup/app/setup_program_framework.h"
#include "setup/core/property_transfer.h"
#include "setup/dialogs/alarm_event_pages.h"
#include "setup/dialogs/schedule_pages.h"
#include "setup/dialogs/unit_encoder_dlg.h"
#include "setup/dialogs/unit_pages.h"
#include "setup/dialogs/user_pages.h"
#include "setup/program/app_ports.h"

namespace {

using namespace tuvo::setup;

int shown = 0;

void Show(const std::string& text) {
  std::printf("message %s\n", text.c_str());
  ++shown;
}

class ConsoleUi : public TransferUi {
 public:
  void StartProgress(const std::string&, int) override {}
  void Step(const std::string&) override {}
  void EndProgress() override {}
  void Message(const std::string& text) override { Show(text); }
  bool LeftShiftDown() override { return true; }  // no restart: the test has no services running
};

// Every dialog of the page: made, filled by `fill`, then OK as a person
// presses it (a dialog that refuses its values stays open: Cancel).
void FillDialogs(SetupPage& page, std::function<void(SetupDialog&)> fill) {
  page.runDialog = [fill](SetupDialog& dialog) {
    if (!dialog.CreateModeless(nullptr, dialog.DefaultRect())) return 0;
    fill(dialog);
    dialog.OnOK();
    if (dialog.Result() == 0) dialog.OnCancel();
    return dialog.Result();
  };
}

template <typename Page>
std::unique_ptr<Page> MakePage(SetupPorts& app) {
  auto page = std::make_unique<Page>(app);
  page->Create(nullptr, tuvo::desk::Rect{0, 0, 820, 560}, 140, true);
  page->UpdateList();  // as the main window refills a page it shows
  return page;
}

// The list row whose columns hold the texts given (column, text); -1 when none.
int RowOf(ReportList& list, const std::vector<std::pair<int, std::string>>& texts) {
  for (int row = 0; row < list.Count(); ++row) {
    bool same = true;
    for (const auto& [column, text] : texts) same = same && list.Text(row, column) == text;
    if (same) return row;
  }
  return -1;
}

// Says what the list holds when the row is not there.
bool Found(int row, ReportList& list, const char* what) {
  if (row >= 0) return true;
  std::printf("not found: %s; the list:\n", what);
  for (int r = 0; r < list.Count(); ++r) {
    std::string line;
    for (int c = 0; c < 8; ++c) line += list.Text(r, c) + " | ";
    std::printf("  %s\n", line.c_str());
  }
  return false;
}

bool Edit(SetupPorts& app) {
  CMaralSDB& db = app.GetDB();
  // The camera's name, in its encoder's dialog (the only place a camera is named).
  db.Query("SELECT * FROM CAMERA_TB WHERE cameraName='Entrance'", 0);
  const std::string type = db.GetValue(0, "unitType", 0);
  const int unitId = db.GetInt(0, "unitId", 0), input = db.GetInt(0, "liveCh", 0);
  db.Query("SELECT * FROM UNIT_TB WHERE unitType=? AND unitId=?", {type, unitId}, 0);
  const std::string unitName = db.GetValue(0, "unitName", 0);
  db.Query("SELECT MAX(unitId) FROM UNIT_TB", 0);
  auto devices = MakePage<CUnitListDlg>(app);
  devices->SetMaxUnitId(db.GetInt(0, "MAX(unitId)", 0));
  FillDialogs(*devices, [input](SetupDialog& d) { d.Controls().SetText(CUnitEncoderDlg::kCamera[input - 1], "Front"); });
  const int unitRow = RowOf(devices->List(), {{1, unitName}, {3, type}});
  if (!Found(unitRow, devices->List(), "the encoder of Entrance")) return false;
  devices->List().Select(unitRow);
  devices->OnModify();

  auto events = MakePage<CAlarmEventListDlg>(app);
  FillDialogs(*events, [](SetupDialog& d) { d.Controls().SetText(AlarmEventDialog::kRecTime, "60"); });
  const int eventRow = RowOf(events->List(), {{1, "Door"}, {2, "Lobby"}});
  if (!Found(eventRow, events->List(), "the alarm event Door / Lobby")) return false;
  events->List().Select(eventRow);
  events->OnModify();

  auto schedules = MakePage<CScheduleListDlg>(app);
  FillDialogs(*schedules, [](SetupDialog& d) {
    static_cast<QDateTimeEdit*>(d.Controls().Ctl(CScheduleRegDlg::kStartTime))->setTime(QTime(21, 30));
  });
  const int scheduleRow = RowOf(schedules->List(), {{7, "Parking"}});
  if (!Found(scheduleRow, schedules->List(), "the schedule of Parking")) return false;
  schedules->List().Select(scheduleRow);
  schedules->OnModify();

  auto users = MakePage<CUserListDlg>(app);
  struct NewUser {
    const char* name;
    const char* password;
    bool everyRight;
  };
  for (const NewUser& u : {NewUser{"night", "nt2026", true}, NewUser{"patrol", "pt2026", false}}) {
    FillDialogs(*users, [&u](SetupDialog& d) {
      ControlSet& c = d.Controls();
      c.SetText(CUserRegDlg::kName, u.name);
      c.SetText(CUserRegDlg::kPassword, u.password);
      c.SetChecked(CUserRegDlg::kPlay, true);
      for (int right : {CUserRegDlg::kControl, CUserRegDlg::kRec, CUserRegDlg::kExport}) c.SetChecked(right, u.everyRight);
    });
    users->OnRegister();
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool edit = argc == 2 && std::strcmp(argv[1], "--edit") == 0;
  if (argc > 2 || (argc == 2 && !edit)) {
    std::fprintf(stderr, "usage: setup_day_edits [--edit]\n");
    return 2;
  }
  SetupProgramFramework framework;
  tuvo::desk::DesktopApp desktop(argc, argv);
  SetupPrompts prompts;
  prompts.ok = Show;
  prompts.yesNo = [](const std::string& text) {
    Show(text);
    return true;
  };
  CMaralSetupApp app(CMaralSetupApp::InstalledFolders(), prompts);
  if (!app.StartUp()) return 1;
  ConsoleUi ui;
  int imported = 0;
  {
    CPropertyTransfer transfer(app.GetDB(), app.Texts(), ui);
    imported = transfer.InputProperty();
  }
  std::printf("import %d\n", imported);
  if (imported != 0) return 1;
  AppPorts ports(app);
  if (edit && !Edit(ports)) return 1;
  int exported = 0;
  {
    CPropertyTransfer transfer(app.GetDB(), app.Texts(), ui);
    exported = transfer.OutputProperty();
  }
  std::printf("export %d\n", exported);
  return exported == 0 && shown == 0 ? 0 : 1;
}
