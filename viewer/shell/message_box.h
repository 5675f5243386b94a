#pragma once
// Modal message boxes of the viewer (OK button).
#include <functional>
#include <string>

namespace tuvo::desk {
class Window;
}

namespace tuvo::viewer {

enum class BoxIcon { kNone, kWarning };
// Shows `text` with an OK button and waits for the operator.
void ShowMessageBox(desk::Window* owner, const std::string& text, const std::string& caption,
                    BoxIcon icon = BoxIcon::kNone);
// Tests take the boxes instead of a person: the hook gets the text, and no
// box is shown while it is set.
void SetMessageBoxHook(std::function<void(const std::string&)> hook);

}  // namespace tuvo::viewer
