#pragma once
// The notifications the skin widgets post to their owner, and the commands
// and key messages they hand on to their parent.
#include <cstdint>

#include "platform/desktop/window.h"

namespace tuvo::viewer {

// Skin button: left button pressed / released (wParam: the button's handle).
constexpr uint32_t kWmKColorBtnLBtnDown = desk::kWmUser + 201;
constexpr uint32_t kWmKColorBtnLBtnUp = desk::kWmUser + 202;
// Skin slider: pressed, released, moved while held (wParam: the slider's handle).
constexpr uint32_t kWmKColorSliderLBtnDown = desk::kWmUser + 301;
constexpr uint32_t kWmKColorSliderLBtnUp = desk::kWmUser + 302;
constexpr uint32_t kWmKColorSliderMouseMove = desk::kWmUser + 303;

// A click (wParam: control id, lParam: the sender's handle), sent to the parent.
constexpr uint32_t kWmCommand = 0x0111;
// A key that a child did not use, sent to its parent (wParam: virtual key).
constexpr uint32_t kWmKeyDown = 0x0100;
// A click on a list row (wParam: control id, lParam: the list's handle).
constexpr uint32_t kWmListClick = desk::kWmUser + 210;
// An edit field took the focus (wParam: control id, lParam: the field's handle).
constexpr uint32_t kWmEditFocus = desk::kWmUser + 211;

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

}  // namespace tuvo::viewer
