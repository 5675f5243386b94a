#pragma once
// The common ground of the setup program's modal dialogs: the application
// (texts, working database, message boxes, options), the control set, OK
// and Cancel buttons, one message box per refused entry, and the end code.
// OnOK tests the fields in a fixed order; Check returns the key of the
// first failing test (empty when all pass).
#include <string>

#include "platform/desktop/dialog.h"
#include "setup/dialogs/setup_ports.h"
#include "setup/dialogs/control_set.h"

namespace tuvo::setup {

// A dialog of `size` centred on `around` and kept inside `screen`.
desk::Rect CentredOn(const desk::Rect& size, const desk::Rect& around, const desk::Rect& screen);

class SetupDialog : public desk::Dialog {
 public:
  static constexpr int kIdOk = 1;
  static constexpr int kIdCancel = 2;

  explicit SetupDialog(SetupPorts& app) : app_(app) {}
  ~SetupDialog() override { Destroy(); }

  // Runs the OK handler: takes the controls, tests, ends with OK on success.
  virtual void OnOK();
  virtual void OnCancel() { Finish(kIdCancel); }
  // The code the dialog ended with; 0 while it runs.
  int Result() const { return result_; }
  ControlSet& Controls() { return controls_; }
  // The client size in pixels the dialog is made with.
  virtual desk::Rect DefaultRect() const = 0;
  // Modal run centred on the screen area of the parent.
  int Run(desk::Window* parent);

 protected:
  void OnInitDialog() override;
  // Enter runs the default button (OK), Esc cancels, F1 is swallowed:
  // what the focused control did not take reaches the dialog here.
  void OnKey(int virtualKey, bool down) override;
  // The close box cancels.
  bool OnClose() override;
  // Builds the controls (called from OnInitDialog before LoadControls).
  virtual void Build() = 0;
  virtual void LoadControls() {}
  // False when a number field holds no number (the message is shown).
  virtual bool SaveControls() { return true; }
  virtual std::string Check() { return {}; }
  // After all tests passed, before the dialog ends.
  virtual void Accepted() {}

  std::string T(const char* key) const { return app_.GetResString(key); }
  void Message(const std::string& key) const;
  void Finish(int code);
  // An integer option of the setup program's settings.
  int Option(const char* name, int def, int minimum, int maximum) const;
  // Reads an integer edit into `out`; shows the data exchange's message when it holds none.
  bool ReadInt(int id, int& out);
  void AddOkCancel(const desk::Rect& ok, const desk::Rect& cancel, const std::string& okText = "OK");

  SetupPorts& app_;
  ControlSet controls_;

 private:
  int result_ = 0;
};

}  // namespace tuvo::setup
