#pragma once
// The handles of live windows: made when a window is created, dropped when
// it ends. Lookups from other threads only ask whether a handle is live.
#include "platform/desktop/window.h"

namespace tuvo::desk {

WindowHandle RegisterWindowHandle(Window* window);
void UnregisterWindowHandle(WindowHandle handle);
bool IsLiveHandle(WindowHandle handle);
// UI thread only.
Window* LookupWindow(WindowHandle handle);

// The window timers (window_timers.cpp).
void SetWindowTimer(WindowHandle handle, int id, int64_t intervalMs);
bool KillWindowTimer(WindowHandle handle, int id);
void KillWindowTimers(WindowHandle handle);
// True while a timer is due on the framework clock and has not fired yet: a
// test that moved the clock pumps events until this is false (UI thread).
bool AnyWindowTimerDue();
// Runs OnTimer of a live window (UI thread).
void DeliverTimer(WindowHandle handle, int id);

}  // namespace tuvo::desk
