#pragma once
// What the pages and dialogs use of the program: its texts, its message
// boxes, its options and the working database with the mark that devices
// changed. The program adapts its application to it
// (setup/program/app_ports.h); the dialogs' tests give their own, so that
// every page and dialog runs without the application.
#include <string>
#include <string_view>

#include "setup/core/maral_sdb.h"
#include "setup/core/text_table.h"

namespace tuvo::setup {

struct SetupPorts {
  virtual ~SetupPorts() = default;
  // The text of a key of the text table (empty when it has none).
  virtual std::string GetResString(std::string_view key) const = 0;
  virtual const TextTable& Texts() const = 0;
  // A message box with an OK button.
  virtual void Message(const std::string& text) = 0;
  // A question with Yes and No: true for Yes.
  virtual bool Ask(const std::string& text) = 0;
  // An integer option of the setup program's settings (default, range).
  virtual int Option(const char* name, int def, int minimum, int maximum) = 0;
  virtual CMaralSDB& GetDB() = 0;
  // Devices changed since the last export (the camera view refuses then).
  virtual int IsUnitModified() const = 0;
  virtual void SetUnitModified(int flag) = 0;
};

}  // namespace tuvo::setup
