// The keyboard poll: empty, one byte, or 00h and the scan code.
#include "console/console.h"

namespace console {

Text Console::KeyPollSlow() {
  ConsoleState& s = s_;
  if (!s.keyboard) {
    platform::DosResult r = m_.dos().read(0, s.io_buf, 1);
    if (r.carry || r.ax == 0) EndProgram();
    return Text(1, char(m_.peek8(s.io_buf)));
  }
  platform::KeyPress key = m_.bios().read_key();       // a key waits: AH=01h saw it
  if (key.ascii == 0 && key.scan == 0) return Text();  // Ctrl-Break
  if (key.ascii == 0 || (key.ascii == 0xE0 && key.scan != 0)) {
    Text t(2, '\0');
    t[1] = char(key.scan);
    return t;
  }
  return Text(1, char(key.ascii));
}

}  // namespace console
