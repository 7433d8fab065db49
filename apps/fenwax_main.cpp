// fenwax: plays ANSI-art files on the PC stand-in.
#include "apps/launch.h"
#include "player/player.h"

int main(int argc, char** argv) {
  apps::ProgramInfo info{"fenwax", "FENWAX.EXE", "FILE... | /E[.]EXT  [/R] [/S0-9] [/P] [/Dn]",
                         "plays ANSI-art files on a PC text screen"};
  return apps::Launch(argc, argv, info, [](platform::Machine& m) { return player::RunFenwax(m); });
}
