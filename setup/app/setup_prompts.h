#pragma once
// Message boxes of the setup program (OK, or Yes/No), titled with the
// application name. Tests put their own answers in.
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace tuvo::setup {

struct SetupPrompts {
  std::function<void(const std::string& text)> ok;
  std::function<bool(const std::string& text)> yesNo;  // true for Yes
  // The system password prompt: true when the expected password was typed.
  std::function<bool(const std::string& expected, const std::string& prompt, const std::string& wrong,
                     const std::string& cancelCaption)>
      password;
  // The captions of the Yes and No buttons, from the text table once it is
  // read (empty: the toolkit's own).
  std::shared_ptr<std::pair<std::string, std::string>> yesNoCaptions;
};

// Qt message boxes and the password dialog.
SetupPrompts WindowPrompts();

}  // namespace tuvo::setup
