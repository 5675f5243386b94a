// Schedules: the registration checks in their order, the stored form of
// terms and times, duplicates against the row being changed, day texts
// read back into indexes, and the read-only page.
#include <QDateTimeEdit>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "setup/dialogs/schedule_pages.h"
#include "setup/dialogs/tests/dialog_fixture.h"
#include "setup/dialogs/tests/picker_typing.h"

namespace tuvo::setup::test {
namespace {

using S = CScheduleRegDlg;

// Each test starts with two devices of one camera each. In the dialog's camera list index 0 is
// O'Door on "front" and index 1 is Yard on "back", and the expected rows below depend on that
// order.
class ScheduleTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // The apostrophe is deliberate test data: the name has to pass through the SQL of registration
    // and change and come back unaltered.
    AddUnit("KD-110", 1, "front", {"O'Door"});
    AddUnit("KD-110", 2, "back", {"Yard"});
  }
  // The defaults make up a registration the dialog accepts, with no term and repeat 0, so a test
  // sets only the fields it is about.
  struct Values {
    int camera = 0;
    std::string start = "10:00", end = "11:00";
    int term = 0;
    std::string startDate = "03/10", endDate = "03/10";
    bool endDateOn = false;
    std::string fps = "10";
    int repeat = 0;
  };
  // Enters the values through the dialog's own controls. The cast below is unchecked, so `d` must
  // be a CScheduleRegDlg.
  static void Fill(SetupDialog& d, const Values& v) {
    ControlSet& c = d.Controls();
    c.List(S::kCameraList).Select(v.camera);
    static_cast<S&>(d).OnTermChoice(v.term);
    c.SetChecked(S::kEndDateOn, v.endDateOn);
    const auto pick = [&c](int id, const std::string& text, const char* format) {
      auto* edit = static_cast<QDateTimeEdit*>(c.Ctl(id));
      if (std::string(format) == "HH:mm") {
        edit->setTime(QTime::fromString(QString::fromStdString(text), QString::fromLatin1(format)));
      } else {
        // The text has no year, so 2000 is put in front; as a leap year it also admits 02/29. Both
        // dates land in the same year: "12/20" to "01/10" therefore runs backwards. For dates the
        // `format` argument only selects this branch.
        edit->setDate(QDate::fromString(QString::fromStdString("2000/" + text), QStringLiteral("yyyy/MM/dd")));
      }
    };
    pick(S::kStartTime, v.start, "HH:mm");
    pick(S::kEndTime, v.end, "HH:mm");
    pick(S::kStartDate, v.startDate, "MM/dd");
    pick(S::kEndDate, v.endDate, "MM/dd");
    c.SetText(S::kFps, v.fps);
    c.SetComboIndex(S::kRepeat, v.repeat);
  }
  // The order here is the order of the texts in each expected row; the key `no` is left out
  // because the database assigns it.
  const std::vector<std::string> kColumns = {"startTime", "endTime", "repeat", "termStart", "termEnd",
                                             "schType",   "schUnitName", "schName", "fps"};
};

TEST_F(ScheduleTest, RegistrationTestsItsFieldsInOrder) {
  // The row the duplicate case collides with. Its fps is 5 while that case enters 10, so a
  // differing rate does not make a schedule distinct.
  Db().Query("INSERT INTO SCHEDULE_TB VALUES (NULL, '08:00', '09:00', 0, '-', '-', 'rec', 'back', 'Yard', 5, 0)", 0);
  struct Case {
    Values v;
    std::string key;
  };
  const auto with = [](auto change) {
    Values v;
    change(v);
    return v;
  };
  // A case with several faults expects the message of the earliest check: camera -1 with fps 0
  // reports only the camera. The rates 0, 31 and -61 are refused, while -60 gets as far as the
  // date check and 30 passes. With the end date on, equal dates are refused, and reversed ones are
  // too even without a term. An end of 00:00 is accepted after 22:00, although 21:59 is not.
  const Case cases[] = {
      {with([](Values& v) { v.camera = -1; v.fps = "0"; }), "RES_ERR_SCH_CAMERA"},
      {with([](Values& v) { v.fps = "0"; }), "RES_ERR_SCH_REC_FR"},
      {with([](Values& v) { v.fps = "31"; }), "RES_ERR_SCH_REC_FR"},
      {with([](Values& v) { v.fps = "-61"; }), "RES_ERR_SCH_REC_FR"},
      {with([](Values& v) { v.fps = "-60"; v.endDateOn = true; v.term = 1; }), "RES_ERR_SCH_DAY"},
      {with([](Values& v) { v.endDateOn = true; v.startDate = "12/20"; v.endDate = "01/10"; }), "RES_ERR_SCH_DAY"},
      {with([](Values& v) { v.start = "22:00"; v.end = "21:59"; }), "RES_ERR_SCH_TIME"},
      {with([](Values& v) { v.start = "10:00"; v.end = "10:00"; }), "RES_ERR_SCH_TIME"},
      {with([](Values& v) { v.camera = 1; v.start = "08:00"; v.end = "09:00"; }), "RES_ERR_SCH_EXIST"},
      {with([](Values& v) { v.fps = "x"; }), "RES_ERR_INTEGER"},
      {with([](Values& v) { v.start = "22:00"; v.end = "00:00"; v.fps = "30"; }), ""},
      {with([](Values& v) { v.term = 1; v.startDate = "03/10"; }), ""},
  };
  for (const Case& k : cases) {
    messages.clear();
    S dialog(*app, 0, 0);
    ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
    Fill(dialog, k.v);
    dialog.OnOK();
    // Comparing the whole list also proves that checking stops at the first failure, since a
    // second message would fail the case.
    EXPECT_EQ(messages, k.key.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.key}) << k.key;
    EXPECT_EQ(dialog.Result(), k.key.empty() ? SetupDialog::kIdOk : 0) << k.key;
  }
  EXPECT_EQ(S::ParseTypedTime("0930"), QTime(9, 30));
}

// A time typed into a time picker as "0930" is read as 09:30 when the
// typing ends.
TEST_F(ScheduleTest, TimeTypedAsDigitsIsReadByThePicker) {
  S dialog(*app, 0, 0);
  ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
  for (int id : {S::kStartTime, S::kEndTime}) {
    auto* picker = qobject_cast<QDateTimeEdit*>(dialog.Controls().Ctl(id));
    ASSERT_NE(picker, nullptr);
    // Differs from 09:30 in both hour and minute, so a part the typing fails to reach shows up in
    // the result.
    picker->setTime(QTime(14, 5));
    picker->setFocus();
    picker->findChild<QLineEdit*>()->selectAll();  // the whole field, as a mouse sweep selects it
    for (const char c : std::string("0930")) {
      // Qt's digit keys are consecutive, so '9' gives Key_0 + 9, which is Key_9.
      QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (c - '0'), Qt::NoModifier, QString(QLatin1Char(c)));
      // sendEvent delivers before it returns, which is why the event may live on the stack.
      QCoreApplication::sendEvent(picker, &press);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(picker, &enter);
    EXPECT_EQ(picker->time(), QTime(9, 30)) << id;
    // Or a click on the hour, and the four digits: the minute follows the hour.
    picker->setTime(QTime(14, 5));
    ClickPartAndType(picker, 0, "0930");
    EXPECT_EQ(picker->time(), QTime(9, 30)) << id << " after a click on the hour";
    // Only the minute is typed over: 09:30 becomes 09:45 and the hour must stay.
    ClickPartAndType(picker, 1, "45");
    EXPECT_EQ(picker->time(), QTime(9, 45)) << id << " after a click on the minute";
  }
  // The term's dates take a click and digits the same way.
  auto* start = qobject_cast<QDateTimeEdit*>(dialog.Controls().Ctl(S::kStartDate));
  ASSERT_NE(start, nullptr);
  // A disabled widget takes no mouse or keyboard input, and this test chooses no term, so it
  // enables the field itself.
  start->setEnabled(true);
  start->setDate(QDate(2000, 3, 10));
  ClickPartAndType(start, 1, "25");
  EXPECT_EQ(start->date().day(), 25);
}

TEST_F(ScheduleTest, PageRegistersChangesAndDeletes) {
  auto page = MakePage<CScheduleListDlg>();
  page->UpdateList();
  Values v;
  v.term = 1;
  v.repeat = 8;
  // The callback holds `v` by reference: assigning new values before the second OnRegister changes
  // what that dialog receives, without installing another callback.
  RunDialogsWith(*page, [&v](SetupDialog& d) { Fill(d, v); });
  page->OnRegister();
  v = Values{};
  v.camera = 1;
  v.fps = "-5";
  page->OnRegister();
  // Ordering by `no` gives the order of registration, whereas the page sorts by term and shows the
  // second registration first.
  EXPECT_EQ(Rows("SELECT * FROM SCHEDULE_TB ORDER BY no", kColumns),
            (std::vector<std::vector<std::string>>{
                {"10:00", "11:00", "8", "03/10", "03/10", "rec", "front", "O'Door", "10"},
                {"10:00", "11:00", "0", "-", "-", "rec", "back", "Yard", "-5"}}));
  // Sorted by term: "-" before "03/10".
  EXPECT_EQ(page->List().RowTexts(0),
            (std::vector<std::string>{"1", "-", "-", Db().GetDayString(0, 0), "10:00", "11:00", "RES_REC", "Yard",
                                      "-5fps"}));
  EXPECT_EQ(page->List().Text(1, 3), Db().GetDayString(0, 8));
  Shot(*page, "schedule-list");

  // A change of the Mon–Fri row finds it through its day text; unchanged values pass the duplicate test.
  page->List().Select(1);
  // Replaces the earlier callback. The checks run before anything is entered, so they see what the
  // dialog loaded from the selected row; only the fps is then changed.
  RunDialogsWith(*page, [](SetupDialog& d) {
    EXPECT_EQ(d.Controls().ComboIndex(S::kRepeat), 8);
    EXPECT_TRUE(d.Controls().Checked(S::kTerm));
    EXPECT_EQ(d.Controls().List(S::kCameraList).Selected(), 0);
    Shot(d, "schedule-registration");
    d.Controls().SetText(S::kFps, "20");
  });
  page->OnModify();
  EXPECT_EQ(Rows("SELECT * FROM SCHEDULE_TB WHERE schName='O''Door'", {"fps", "repeat", "termStart"}),
            (std::vector<std::vector<std::string>>{{"20", "8", "03/10"}}));
  // Still two rows: the change replaced its row instead of adding one.
  EXPECT_EQ(Rows("SELECT COUNT(*) AS n FROM SCHEDULE_TB", {"n"}), (std::vector<std::vector<std::string>>{{"2"}}));

  // An alarm-stop row is shown as such and deleted by its key; both copies of a duplicate go.
  Db().Query("INSERT INTO SCHEDULE_TB VALUES (NULL, '01:00', '02:00', 1, '-', '-', 'alarmStop', 'back', 'Yard', 1, 0)",
             0);
  Db().Query("INSERT INTO SCHEDULE_TB VALUES (NULL, '01:00', '02:00', 1, '-', '-', 'alarmStop', 'back', 'Yard', 1, 0)",
             0);
  // The rows above were inserted behind the page's back, so the list has to be read again before
  // one can be selected.
  page->UpdateList();
  // An assertion rather than an expectation: if another row stood at index 1, the deletion below
  // would remove the wrong schedule.
  ASSERT_EQ(page->List().Text(1, 6), "RES_ALARMSTOP");
  page->List().Select(1);
  page->OnDelete();
  EXPECT_EQ(page->List().Count(), 2);
  // The selection stays at the same index, which now holds the row that moved up.
  EXPECT_EQ(page->List().Selected(), 1);
  EXPECT_EQ(Rows("SELECT COUNT(*) AS n FROM SCHEDULE_TB WHERE schType='alarmStop'", {"n"}),
            (std::vector<std::vector<std::string>>{{"0"}}));
}

TEST_F(ScheduleTest, ReadOnlyPageOffersNothing) {
  // Set before the page is made, so that the page is built in read-only mode.
  options["MULTICAST_VIEWER"] = 1;
  Db().Query("INSERT INTO SCHEDULE_TB VALUES (NULL, '08:00', '09:00', 0, '-', '-', 'rec', 'back', 'Yard', 5, 0)", 0);
  auto page = MakePage<CScheduleListDlg>();
  page->UpdateList();
  // Read-only still lists the stored schedules; it is registering and altering them that is
  // withheld.
  EXPECT_EQ(page->List().Count(), 1);
  EXPECT_FALSE(page->Controls().IsEnabled(SetupPage::kRegister));
  ExpectRowKept(*page);
}

}  // namespace
}  // namespace tuvo::setup::test
