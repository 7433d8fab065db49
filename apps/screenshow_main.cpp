// screenshow: the built-in slide show of seven text pages.
#include "apps/launch.h"
#include "screenshow/screenshow.h"

int main(int argc, char** argv) {
  apps::ProgramInfo info;
  info.name = "screenshow";
  info.description = "shows its seven built-in text pages, one per key press";
  info.text =
      "Keys: any key turns to the next page (an arrow or a function key counts once);\n"
      "the last page stays on the screen.\n";
  info.moment = "each time a page has been painted";
  info.uses = 0;  // no files played, no sound, nothing written to standard output
  return apps::Launch(argc, argv, info,
                      [](platform::Machine& m) { return screenshow::RunScreenshow(m); });
}
