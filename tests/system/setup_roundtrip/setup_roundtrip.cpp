// The setup program's import and export without its windows, against the
// settings files below TUVO_ROOT, for the system test: the same framework
// start, working database, text table and transfer as MaralSetup.
//
// usage: setup_roundtrip [--edit] [--restart]
//   import, then (--edit) the installer's changes of every page as the
//   dialogs write them, then export; the restart is skipped unless
//   --restart. Prints "import N" and "export N" (the failure codes, 0 when
//   all went well) and every message the transfer showed; exits 0 only when
//   both codes are 0 and nothing was shown.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "framework/session/tuvo_framework_program.h"
#include "platform/folders/folders.h"
#include "setup/core/log_file.h"
#include "setup/core/maral_sdb.h"
#include "setup/core/profile_file.h"
#include "setup/core/property_transfer.h"
#include "setup/core/setup_framework.h"
#include "setup/core/stored_password.h"
#include "setup/core/text_table.h"

namespace {

using namespace tuvo::setup;

class ConsoleUi : public TransferUi {
 public:
  explicit ConsoleUi(bool restart) : restart_(restart) {}
  void StartProgress(const std::string&, int) override {}
  void Step(const std::string&) override {}
  void EndProgress() override {}
  void Message(const std::string& text) override {
    std::printf("message %s\n", text.c_str());
    ++messages;
  }
  // Held down: the export skips its restart.
  bool LeftShiftDown() override { return !restart_; }
  int messages = 0;

 private:
  bool restart_;
};

// One device of every model the sample has a unit of, deleted as the device
// list page deletes it: the model's highest unit that holds none of the
// camera, alarm and address the other edits use. Prints "deleted TYPE UNITID".
void DeleteDevices(CMaralSDB& db, const std::string& cameraType, int cameraUnit) {
  std::vector<std::pair<std::string, int>> used = {{cameraType, cameraUnit}};
  for (const char* first : {"SELECT * FROM ALARM_TB ORDER BY no", "SELECT * FROM UNIT_TB ORDER BY no"}) {
    db.Query(first, 1);
    if (db.GetRowCount(1) > 0) used.emplace_back(db.GetValue(0, "unitType", 1), db.GetInt(0, "unitId", 1));
  }
  for (const char* type : {"KD-109", "KD-113", "KD-103", "KD-106", "KD-107", "KD-102"}) {
    db.Query("SELECT * FROM UNIT_TB WHERE unitType=? ORDER BY unitId DESC", {std::string(type)}, 1);
    for (int r = 0; r < db.GetRowCount(1); ++r) {
      const int unitId = db.GetInt(r, "unitId", 1);
      if (std::find(used.begin(), used.end(), std::pair<std::string, int>(type, unitId)) != used.end()) continue;
      db.DeleteUnit(type, unitId);
      std::printf("deleted %s %d\n", type, unitId);
      break;
    }
  }
}

// What an installer changes on each page, written as the dialogs write it.
void Edit(CMaralSDB& db) {
  db.Query("UPDATE CAMERA_TB SET cameraName=? WHERE no=(SELECT MIN(no) FROM CAMERA_TB)", {std::string("Gate north")},
           0);
  db.Query("INSERT INTO USER_TB VALUES (NULL, ?, 0, ?, 1, 1, 0, 1)",
           {std::string("night"), Secret(StoredPassword("nt-2026"))}, 0);
  db.Query("SELECT * FROM CAMERA_TB ORDER BY no", 0);
  const std::string camera = db.GetValue(0, "cameraName", 0);
  const std::string type = db.GetValue(0, "unitType", 0);
  const int unitId = db.GetInt(0, "unitId", 0);
  db.Query("SELECT * FROM UNIT_TB WHERE unitType=? AND unitId=?", {type, unitId}, 1);
  const std::string unitName = db.GetValue(0, "unitName", 1);
  db.Query("INSERT INTO SCHEDULE_TB VALUES (NULL, '8:30', '17:15', 2, '01/05', '12/20', 'rec', ?, ?, 5, 0)",
           {unitName, camera}, 0);
  db.Query("SELECT * FROM ALARM_TB ORDER BY no", 1);
  if (db.GetRowCount(1) > 0) {
    db.Query("SELECT * FROM UNIT_TB WHERE unitType=? AND unitId=?",
             {db.GetValue(0, "unitType", 1), db.GetInt(0, "unitId", 1)}, 2);
    db.Query("INSERT INTO ALARM_EVENT_TB VALUES (NULL, ?, ?, ?, ?, '', 30, 10, 1, 5, 0, '', '', 0)",
             {db.GetValue(0, "unitName", 2), db.GetValue(0, "alarmName", 1), unitName, camera}, 0);
  }
  db.Query("UPDATE UNIT_TB SET ipAddress='127.0.0.99' WHERE no=(SELECT MIN(no) FROM UNIT_TB)", 0);
  // The first I/O module's second input renamed and re-timed, the last
  // module deleted (as the device list page deletes a unit).
  db.Query("SELECT MIN(unitId) AS first, MAX(unitId) AS last FROM UNIT_TB WHERE unitType='ADAM'", 0);
  const int first = db.GetInt(0, "first", 0);
  const int last = db.GetInt(0, "last", 0);
  db.Query("UPDATE ALARM_TB SET alarmName=?, throughTime=1500 WHERE unitType='ADAM' AND unitId=? AND alarmCh=2",
           {std::string("Roller door"), first}, 0);
  if (last != first) db.DeleteUnit("ADAM", last);
  DeleteDevices(db, type, unitId);
}

}  // namespace

int main(int argc, char** argv) {
  bool edit = false;
  bool restart = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--edit") == 0) {
      edit = true;
    } else if (std::strcmp(argv[i], "--restart") == 0) {
      restart = true;
    } else {
      std::fprintf(stderr, "usage: setup_roundtrip [--edit] [--restart]\n");
      return 2;
    }
  }
  tuvo::TuvoFrameworkProgram program;
  StartSetupFramework();
  CLogFile log(tuvo::platform::DataFolder() / "log", ProgramFileFolder(), "MaralSetup",
               [](const std::string& text) { std::printf("message %s\n", text.c_str()); });
  TextTable texts;
  texts.Load(ProgramFileFolder());
  CMaralSDB db;
  if (db.Init(&log, &texts, tuvo::platform::DataFolder() / "tmp") != 0) {
    std::printf("working database failed\n");
    return 1;
  }
  ConsoleUi ui(restart);
  int imported = 0;
  {
    CPropertyTransfer transfer(db, texts, ui);
    imported = transfer.InputProperty();
  }
  std::printf("import %d\n", imported);
  if (imported != 0) return 1;
  if (edit) Edit(db);
  int exported = 0;
  {
    CPropertyTransfer transfer(db, texts, ui);
    exported = transfer.OutputProperty();
  }
  std::printf("export %d\n", exported);
  return exported == 0 && ui.messages == 0 ? 0 : 1;
}
