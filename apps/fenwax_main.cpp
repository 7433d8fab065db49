// fenwax: plays ANSI-art files on the PC stand-in.
#include <cstdio>

#include "apps/launch.h"
#include "player/player.h"

// Fills in the program's description, then hands control to apps::Launch, which parses the
// options, sets up the devices and calls the lambda with a ready machine. The lambda's status
// passes back through Launch, which may replace it, and becomes the exit code.
int main(int argc, char** argv) {
  apps::ProgramInfo info;
  // Also starts each complaint that Launch writes to stderr, and the --version line.
  info.name = "fenwax";
  info.description = "plays ANSI-art files on a PC text screen";
  info.tail_usage = "[/R] [/S0-9] [/P] [/Dn] FILE... | /E.EXT";
  info.text =
      "For example: fenwax /S1 /P FILE  plays FILE at the pace of a slow line and keeps\n"
      "its last screen until a key.\n"
      "\n"
      "DOS switches and files (in any order, among the host options):\n"
      "  FILE...   the files to play, in order: host paths (any case, long names), or\n"
      "            DOS names with \\ between directories (a word such as /S1 is a switch)\n"
      "  /E.EXT    every file of the current directory with the extension EXT\n"
      "  /R        play the list again and again, until a key ends the show (on the\n"
      "            fast clock with no keys: twice)\n"
      "  /S0-9     the delay after each escape sequence, in ticks (1/18 s); 0 full speed\n"
      "  /Dn       wait n seconds between files\n"
      "  /P        wait for a key after the last file\n"
      "\n"
      "Keys while a file plays:\n"
      "  left arrow   slower (one tick more after each escape sequence)\n"
      "  right arrow  faster (one tick less, down to full speed)\n"
      "  any other    ends the show\n";
  info.moment = "each time a file has played";
  // Not called for --help, --version or --info, nor when setup fails; with --each it is called
  // once per piece, on a fresh machine.
  return apps::Launch(argc, argv, info, [](platform::Machine& m) {
    // Local to the call, so one piece's result cannot carry into the next.
    bool repeat_cut = false;
    int status = player::RunFenwax(m, &repeat_cut);
    if (repeat_cut)
      std::fputs(
          "fenwax: /R with no keys on the fast clock: the list played twice, and the show ended\n",
          stderr);
    // Not final: a failed output file makes it 1, otherwise an unplayable word makes it 2.
    return status;
  });
}
