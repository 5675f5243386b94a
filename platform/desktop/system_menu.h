#pragma once
// The window menu's own entries (the about entry of a program): a separator
// and the entry, shown as the window's context menu on this desktop.
#include <functional>
#include <string>

namespace tuvo::desk {

class Window;

// Appends a separator and an entry `text` that calls `chosen`; an empty
// text appends nothing.
void AppendSystemMenuItem(Window& window, const std::string& text, std::function<void()> chosen);

}  // namespace tuvo::desk
