// The PC keyboard as the page's key events give it: each DOM key name to the
// key of a PC with a US keyboard, as INT 16h gives it (ASCII and scan code).
#pragma once

#include "platform/devices.h"

namespace web {

// The PC key that a key of the page gives: `key` is the DOM KeyboardEvent.key
// ("ArrowLeft", "Escape", "F1", "a", "é"), `ctrl` with Control held. False when
// the key gives nothing on the PC (Shift alone, a dead key).
bool PcKeyOfDomKey(const char* key, bool ctrl, platform::KeyPress& out);

}  // namespace web
