#pragma once
// Which keys and mouse buttons are down now, by virtual-key code, as the
// user-interface thread has seen them (the asynchronous key-state query of
// the skin widgets and the mouse camera control).
#include <cstdint>

class QKeyEvent;

namespace tuvo::desk {

// Virtual-key codes of the keys the programs ask about.
enum VirtualKey : int {
  kVkLButton = 0x01,
  kVkRButton = 0x02,
  kVkMButton = 0x04,
  kVkBack = 0x08,
  kVkTab = 0x09,
  kVkReturn = 0x0D,
  kVkShift = 0x10,
  kVkControl = 0x11,
  kVkMenu = 0x12,
  kVkEscape = 0x1B,
  kVkSpace = 0x20,
  kVkLeft = 0x25,
  kVkUp = 0x26,
  kVkRight = 0x27,
  kVkDown = 0x28,
  kVkDelete = 0x2E,
  kVkNumpad0 = 0x60,  // the numeric pad's digits: kVkNumpad0 + 0 .. 9
  kVkLShift = 0xA0,  // the two Shift keys apart (kVkShift is either)
  kVkRShift = 0xA1,
  // '0'..'9' and 'A'..'Z' are their own codes.
};

// The virtual-key code of a key event; -1 for keys without one here. A
// digit of the numeric pad has codes of its own, apart from the digits of
// the top row.
int VirtualKeyOfKey(const QKeyEvent& event);
// True while the key or button is held down.
bool IsKeyDown(int virtualKey);
// Forgets every held key (a window that lost the input).
void ClearKeyState();
// Watches the application's input; DesktopApp calls it once.
void InstallKeyStateTracking();

}  // namespace tuvo::desk
