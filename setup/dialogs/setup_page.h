#pragma once
// The common ground of the main window's list pages: a title label, the
// register, change and delete buttons, the report list, the Enter key that
// runs the change handler, and the runner of the page's modal dialogs
// (tests put their own in).
#include <functional>
#include <string>

#include "setup/dialogs/list_page.h"
#include "setup/dialogs/setup_ports.h"
#include "setup/dialogs/control_set.h"
#include "setup/dialogs/setup_dialog.h"

namespace tuvo::setup {

class SetupPage : public ListPage {
 public:
  static constexpr int kRegister = 1001;
  static constexpr int kModify = 1006;
  static constexpr int kDelete = 1004;

  explicit SetupPage(SetupPorts& app) : app_(app) {}
  ~SetupPage() override { Destroy(); }

  // Shows a dialog modally and returns its end code.
  std::function<int(SetupDialog&)> runDialog = [this](SetupDialog& dialog) { return dialog.Run(this); };

  virtual void OnRegister() {}
  virtual void OnModify() {}
  virtual void OnDelete() {}
  void Refresh() override { UpdateList(); }
  virtual void UpdateList() = 0;

  ControlSet& Controls() { return controls_; }
  ReportList& List() { return controls_.List(listId_); }

 protected:
  void OnCreate() override;
  // Makes the label, the three buttons and the list with its columns.
  void BuildStandard(int labelId, const char* labelKey, int listId, const desk::Rect& listRect,
                     const std::vector<std::pair<std::string, int>>& columns);
  virtual void Build() = 0;
  // Enter on the page or on its list runs the change handler; F1 is swallowed.
  void InstallEnterKeys();
  std::string T(const char* key) const { return app_.GetResString(key); }
  int Option(const char* name, int def, int minimum, int maximum) const {
    return app_.Option(name, def, minimum, maximum);
  }
  // After a row went: selects the row now at `row`, or the one before it.
  void SelectAfterRemoval(int row);
  // The register button is off once the list holds `limit` rows.
  void ApplyLimit(int limit);
  CMaralSDB& Db() { return app_.GetDB(); }

  SetupPorts& app_;
  ControlSet controls_;
  int listId_ = 0;
};

}  // namespace tuvo::setup
