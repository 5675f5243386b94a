/*
 * Takes an installation from import to export around one working database. Opening imports into
 * that database, checks the password stored in SYSTEM_TB, and only then builds the tab bar and its
 * pages; a failure at either step ends the dialog with kCancel and leaves the page slots null.
 * After that the button handlers edit or export the same database. exportedChanges_ ties the steps
 * together: it is set after the import and after a successful export, and OnCancel compares it
 * with the current change count to choose its question.
 */
#include "setup/app/maral_setup_dlg.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QWidget>

#include "platform/desktop/system_menu.h"
#include "setup/app/about_dlg.h"
#include "setup/app/dialog_transfer_ui.h"
#include "setup/app/maral_setup_app.h"
#include "setup/core/property_transfer.h"

namespace tuvo::setup {
namespace {

constexpr int kTabWidth = 158;
constexpr int kTabHeight = 30;
constexpr const char* kTabKeys[5] = {"RES_REG_UNIT", "RES_SET_CAMERA", "RES_REG_ALARMEVENT", "RES_REG_SCHEDULE",
                                     "RES_REG_USER"};

// The close box and Esc ask the end question instead of closing.
class CancelFilter : public QObject {
 public:
  // The watched widget is passed as parent, so Qt deletes the filter together with it.
  CancelFilter(QObject* parent, std::function<void()> cancel) : QObject(parent), cancel_(std::move(cancel)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) {
      // A close event starts out accepted, and Qt hides the widget if it stays so; returning true
      // alone would only keep the widget's own handler from running.
      event->ignore();
      cancel_();
      return true;
    }
    // Qt passes a key press that a focused child leaves unaccepted up to its parent, so Esc also
    // arrives here from such a child.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      cancel_();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> cancel_;
};

// The rectangle holds edges while Qt wants a size: {362, 15, 458, 36} becomes a button 96 wide and
// 21 high.
QPushButton* Button(QWidget* parent, const desk::Rect& r) {
  auto* button = new QPushButton(parent);
  button->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
  return button;
}

}  // namespace

CMaralSetupDlg::CMaralSetupDlg(CMaralSetupApp& app) : app_(app) {}

// Destroy runs here because pages_ and this class's OnDestroy still exist; a virtual call from the
// base destructor would no longer reach the override.
CMaralSetupDlg::~CMaralSetupDlg() { Destroy(); }

// Reads the label, not the database, and gives an empty string before OnInitDialog has made the
// label.
std::string CMaralSetupDlg::SystemName() const {
  return systemName_ != nullptr ? systemName_->text().toStdString() : std::string();
}

void CMaralSetupDlg::OnInitDialog() {
  QWidget* w = Widget();
  // The system menu's about item: a context menu item here.
  aboutItem_ = "Maral Setup のﾊﾞｰｼﾞｮﾝ情報(&A)...";
  app_.GetResStringDef("RES_APP_VERINFO", aboutItem_);
  desk::AppendSystemMenuItem(*this, aboutItem_, [this] { OnSysCommand(kAboutCommand); });
  w->setWindowTitle(QString::fromStdString(app_.GetResString("RES_APP_NAME")));
  w->installEventFilter(new CancelFilter(w, [this] { OnCancel(); }));

  titleLabel_ = new QLabel(QString::fromStdString(app_.GetResString("RES_TITLENAME")), w);
  titleLabel_->setGeometry(20, 15, 80, 21);
  systemName_ = new QLabel(w);
  systemName_->setGeometry(102, 15, 252, 21);
  systemName_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  settings_ = Button(w, {362, 15, 362 + 96, 15 + 21});
  settings_->setText(QString::fromStdString(app_.GetResString("RES_SYSTEMSETTING")));
  start_ = Button(w, {620, 11, 620 + 88, 11 + 30});
  start_->setText(QString::fromStdString(app_.GetResString("RES_SETSTART")));
  end_ = Button(w, {723, 11, 723 + 88, 11 + 30});
  end_->setText(QString::fromStdString(app_.GetResString("RES_END")));
  QObject::connect(settings_, &QPushButton::clicked, [this] { OnSystemSetting(); });
  QObject::connect(start_, &QPushButton::clicked, [this] { OnSetStart(); });
  QObject::connect(end_, &QPushButton::clicked, [this] { OnCancel(); });

  // Import every service's settings; a failure ends the program.
  {
    // The inner scope ends the transfer and its ui before the password is asked for.
    DialogTransferUi ui(this, app_.Prompts());
    CPropertyTransfer transfer(app_.GetDB(), app_.Texts(), ui);
    const int code = transfer.InputProperty();
    if (code != 0) {
      // EndDialog gives kCancel here and for a refused password alike; this flag is what lets a
      // caller tell the two apart.
      importFailed_ = true;
      // A refused model is not reported again here; any other code is appended to the text, so 106
      // ends the message with "[106]".
      if (code != CPropertyTransfer::kModelRefused && app_.Prompts().ok) {
        app_.Prompts().ok(app_.GetResString("RES_ERR_INPUT_PROP") + "[" + std::to_string(code) + "]");
      }
      EndDialog(kCancel);
      return;
    }
  }
  CMaralSDB& db = app_.GetDB();
  // Taken after the import, so that the rows the import itself wrote do not count as unexported
  // edits.
  exportedChanges_ = db.TotalChanges();
  db.Query("SELECT * FROM SYSTEM_TB", 0);
  systemName_->setText(QString::fromStdString(db.GetValue(0, "systemName", 0)));
  const std::string expected = db.GetValue(0, "systemPass", 0);
  // A missing password callback counts as a refusal, so the pages cannot be reached without a
  // prompt that returned true.
  if (!app_.Prompts().password ||
      !app_.Prompts().password(expected, app_.GetResString("RES_MSG_PASS"), app_.GetResString("RES_ERR_PASS"),
                               app_.GetResString("RES_CANCEL"))) {
    EndDialog(kCancel);
    return;
  }
  db.Query("SELECT MAX(unitId) FROM UNIT_TB", 0);
  const int maxUnit = db.GetRowCount(0) > 0 ? db.GetInt(0, "MAX(unitId)", 0) : 0;

  Move(kWindowRect);
  tab_ = new QTabBar(w);
  for (const char* key : kTabKeys) tab_->addTab(QString::fromStdString(app_.GetResString(key)));
  // Each tab gets 158 - 4 = 154 by 30 - 4 = 26 pixels in the style sheet, while the bar below is
  // sized from the full 158: 5 * 158 + 3 = 793.
  tab_->setStyleSheet(QStringLiteral("QTabBar::tab { width: %1px; height: %2px; }").arg(kTabWidth - 4).arg(kTabHeight - 4));
  tab_->setGeometry(25, 50, 5 * kTabWidth + 3, kTabHeight);
  // Connected only after the tabs are added: the first addTab makes tab 0 current and emits
  // currentChanged, which would run the handler while the page slots are still empty.
  QObject::connect(tab_, &QTabBar::currentChanged, [this](int index) { OnSelchangeTab(index); });

  // pageFactory has to be set before the dialog opens, since it is asked here once per page. The
  // pages start at y = 80, where the tab bar ends (50 + 30), and only page 0 is created visible.
  for (int i = 0; i < 5; ++i) {
    pages_[static_cast<size_t>(i)] = pageFactory ? pageFactory(i) : std::make_unique<ListPage>();
    pages_[static_cast<size_t>(i)]->Create(this, desk::Rect{20, 80, 820, 640}, kPageIds[i], i == 0);
  }
  pages_[0]->SetMaxUnitId(maxUnit);
}

void CMaralSetupDlg::OnDestroy() {
  // A slot is null when the dialog ended before the pages were made. The page objects themselves
  // stay in pages_ until this dialog object goes.
  for (auto& page : pages_) {
    if (page) page->Destroy();
  }
}

void CMaralSetupDlg::OnSysCommand(int command) {
  // The mask drops the low four bits, which Windows reserves in system commands: 0x13 becomes 0x10
  // and matches kAboutCommand (16), 0x20 does not.
  if ((command & 0xFFF0) != kAboutCommand) return;
  CAboutDlg about(app_.Texts());
  about.DoModal(this, desk::Rect{100, 100, 440, 220});
}

// Hides every page before showing one, so two are never left visible together. An index outside 0
// to 4, such as the -1 of a tab bar without a current tab, leaves them all hidden.
void CMaralSetupDlg::OnSelchangeTab(int index) {
  if (tab_ != nullptr) tab_->setFocus();
  for (auto& page : pages_) {
    if (page) page->Show(false);
  }
  if (index < 0 || index >= 5 || !pages_[static_cast<size_t>(index)]) return;
  ListPage& page = *pages_[static_cast<size_t>(index)];
  if (index != 4) page.Refresh();  // the user page keeps its list
  page.Show(true);
}

void CMaralSetupDlg::OnSystemSetting() {
  // The same value goes to the load and to the store, so both work with one reading of it; it is 0
  // when no regValue function is set.
  const int bySerivce = app_.regValue ? app_.regValue("PlaySoundByService", 0, 0, 1) : 0;
  SystemSettings settings = LoadSystemSettings(app_.GetDB(), bySerivce);
  // Without a dialog, or when it is cancelled, neither the label nor the database is touched.
  if (!systemSettingsDialog || !systemSettingsDialog(settings)) return;
  systemName_->setText(QString::fromStdString(settings.systemName));
  StoreSystemSettings(app_.GetDB(), settings, bySerivce);
}

void CMaralSetupDlg::OnSetStart() {
  if (!app_.Prompts().yesNo || !app_.Prompts().yesNo(app_.GetResString("RES_MSG_SET"))) return;
  // Both results are copied out of the inner scope because the transfer is gone when the messages
  // are shown.
  int code = 0;
  CPropertyTransfer::Restart restart = CPropertyTransfer::Restart::kNotRun;
  {
    DialogTransferUi ui(this, app_.Prompts());
    CPropertyTransfer transfer(app_.GetDB(), app_.Texts(), ui);
    code = transfer.OutputProperty();
    restart = transfer.Restarted();
  }
  if (code != 0) {
    if (app_.Prompts().ok) {
      app_.Prompts().ok(app_.GetResString("RES_ERR_OUTPUT_PROP") + "[" + std::to_string(code) + "]");
    }
  } else {
    // Only a successful export clears the unit flag and moves the baseline; after a failed one the
    // earlier edits still count as unexported in OnCancel.
    app_.SetUnitModified(0);
    exportedChanges_ = app_.GetDB().TotalChanges();
    // The installer hears that the export is over (a failed restart has
    // said so already).
    if (restart != CPropertyTransfer::Restart::kFailed && app_.Prompts().ok) {
      app_.Prompts().ok(app_.GetResString(restart == CPropertyTransfer::Restart::kDone ? "RES_MSG_SET_DONE"
                                                                                         : "RES_MSG_SET_DONE_NOREBOOT"));
    }
  }
  // Clicks made during the transfer are discarded.
  DropQueuedMouseInput();
}

void CMaralSetupDlg::OnCancel() {
  // Anything but No ends the program; nothing is written back, so edits
  // not yet exported are named in the question.
  const bool unexported = app_.GetDB().TotalChanges() != exportedChanges_;
  if (app_.Prompts().yesNo &&
      !app_.Prompts().yesNo(app_.GetResString(unexported ? "RES_MSG_END_UNSAVED" : "RES_MSG_END"))) {
    return;
  }
  EndDialog(kCancel);
}

}  // namespace tuvo::setup
