#pragma once
// Recording schedules: the registration dialog (camera, daily times, days,
// optional date range, frame rate) and the list page (fourth tab).
#include <QDate>
#include <QTime>

class QDateTimeEdit;

#include "setup/dialogs/setup_dialog.h"
#include "setup/dialogs/setup_page.h"

namespace tuvo::setup {

// A schedule as SCHEDULE_TB stores it (times "%H:%M", terms "%m/%d" or "-").
struct ScheduleKey {
  std::string startTime, endTime;
  int repeat = 0;
  std::string termStart, termEnd, schType, schName;
};

class CScheduleRegDlg : public SetupDialog {
 public:
  static constexpr int kRepeat = 1025, kEndDate = 1058, kEndTime = 1059, kStartDate = 1060, kStartTime = 1061,
                       kFps = 1084, kNoTerm = 1141, kTerm = 1144, kEndDateOn = 1056, kCameraList = 1115;
  // mode 0 register, 1 change of the row `recordNo`.
  CScheduleRegDlg(SetupPorts& app, int mode, int recordNo);
  desk::Rect DefaultRect() const override { return {0, 0, 560, 420}; }

  std::string cameraName, unitName;
  int repeat = 0, fps = 10, term = 0, endDateOn = 0;
  QDate startDate, endDate;
  QTime startTime, endTime;

  // The stored form of the dialog's values.
  ScheduleKey Key() const;
  void OnTermChoice(int choice);
  void OnEndDateOn();
  // Typed time text: a locale time, or "0930" read as 09:30.
  static QTime ParseTypedTime(const QString& text);

 protected:
  void Build() override;
  void LoadControls() override;
  bool SaveControls() override;
  std::string Check() override;

 private:
  int mode_, recordNo_;
  QDateTimeEdit* pickers_[4] = {};  // start date, end date, start time, end time
};

class CScheduleListDlg : public SetupPage {
 public:
  static constexpr int kLimit = 128;
  explicit CScheduleListDlg(SetupPorts& app) : SetupPage(app) {}
  void UpdateList() override;
  void OnRegister() override;
  void OnModify() override;
  void OnDelete() override;

 protected:
  void Build() override;

 private:
  ScheduleKey RowKey(int row);
  void Insert(const CScheduleRegDlg& dialog);
};

}  // namespace tuvo::setup
