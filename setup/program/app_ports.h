#pragma once
// The setup program's application as the pages and dialogs see it: its
// text table, its message boxes (the prompts), its options and its working
// database.
#include "setup/app/maral_setup_app.h"
#include "setup/dialogs/setup_ports.h"

namespace tuvo::setup {

class AppPorts : public SetupPorts {
 public:
  explicit AppPorts(CMaralSetupApp& app) : app_(app) {}
  std::string GetResString(std::string_view key) const override { return app_.GetResString(key); }
  const TextTable& Texts() const override { return app_.Texts(); }
  void Message(const std::string& text) override {
    if (app_.Prompts().ok) app_.Prompts().ok(text);
  }
  // Without a question box nothing is agreed to.
  bool Ask(const std::string& text) override { return app_.Prompts().yesNo && app_.Prompts().yesNo(text); }
  int Option(const char* name, int def, int minimum, int maximum) override {
    return app_.regValue ? app_.regValue(name, def, minimum, maximum) : def;
  }
  CMaralSDB& GetDB() override { return app_.GetDB(); }
  int IsUnitModified() const override { return app_.IsUnitModified(); }
  void SetUnitModified(int flag) override { app_.SetUnitModified(flag); }

 private:
  CMaralSetupApp& app_;
};

}  // namespace tuvo::setup
