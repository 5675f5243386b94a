#pragma once
// The window of the control host tool: one row per hosted control, its
// ProgID above it, and every event it raises printed on stdout.
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/control.h"
#include "platform/desktop/window.h"

namespace tuvo::tools {

class HostWindow : public desk::Window {
 public:
  ~HostWindow() override;
  // Hosts the control of `progId` in the next row, initialised with
  // InitializeOCX when `initialize` (its arguments all 0); false when
  // nothing of that name is registered.
  bool Host(const std::string& progId, bool initialize);
  // Calls a dispatch method of the control in row `row` by name, the
  // arguments as given (see ParseCallArgs), and prints the result; false
  // when the call did not reach the method.
  bool Call(size_t row, const std::string& method, std::vector<desk::DispArg> args);
  size_t Count() const { return rows_.size(); }

 protected:
  void OnPaint(desk::Painter& painter) override;

 private:
  struct Row {
    std::string progId;
    std::unique_ptr<desk::HostedControl> control;
  };
  std::vector<Row> rows_;
};

// The words of a --call after its method name as dispatch arguments: a
// decimal number (optional sign) is a long, a word in double quotes is the
// text inside them ("" the empty text, "5" the text 5), any other word a
// text. Words are separated by blanks; quotes may hold blanks.
std::vector<desk::DispArg> ParseCallArgs(const std::string& words, std::string& method);

}  // namespace tuvo::tools
