// screenshow: the built-in slide show of seven text pages.
#include "apps/launch.h"
#include "screenshow/screenshow.h"

int main(int argc, char** argv) {
  apps::ProgramInfo info{"screenshow", "SCREENSHOW.EXE", "",
                         "shows its seven built-in text pages, one per key press"};
  return apps::Launch(argc, argv, info,
                      [](platform::Machine& m) { return screenshow::RunScreenshow(m); });
}
