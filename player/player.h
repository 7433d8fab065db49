// The fenwax main module (module name FENWAX): the command line, the play
// list, the play loop with its keys and pacing, the gap, the pause and the end
// of the show, and the switch handler.
#pragma once

#include <string>
#include <vector>

#include "ansi/ansi.h"
#include "console/console.h"
#include "toolkit/toolkit.h"

namespace player {

struct PlayerOptions {
  bool repeat = false;
  bool pause = false;
  int16_t speed = 0;  // ticks to wait at each ESC byte
  int16_t gap = 0;    // seconds to wait after each file
  bool loop = false;  // more files of the current pass remain
};

class Player {
 public:
  explicit Player(console::Console& con);

  // The whole program, from the command tail to the end of the show.
  void Main();
  // One switch argument (it contains "/").
  void HandleSwitch(const std::string& arg);

  static constexpr int kPlaylistSize = 1000;

  // State, for tests.
  const PlayerOptions& options() const { return options_; }
  // The repeat ended after its second pass, nothing being able to end it.
  bool repeat_cut() const { return repeat_cut_; }
  const std::vector<std::string>& playlist() const { return playlist_; }

 private:
  // Three rising tones: 500, 1000 and 1500 Hz of 2 ticks each.
  void Alert();
  // The player's own stop: the alert, `name` and `line` framed by empty lines,
  // a one-second pause and the program end with `status`.
  [[noreturn]] void StopWithMessage(const std::string& name, const std::string& line,
                                    uint8_t status = 0);
  void AddToPlaylist(const std::string& name);
  // Plays one file until its end or a key other than an arrow; true when it played
  // any byte.
  bool PlayFile(const std::string& name, int file);
  // Whether the show waits `speed` ticks after playing `byte`: an ESC while paced.
  bool WaitsAfter(uint8_t byte) const;
  // A key polled while the show plays: an arrow changes the speed (a chirp, or a
  // buzz at the limit); any other key ends the show (true).
  bool KeyEndsShow(const std::string& key);
  // After a pass over the play list that played no byte and waited no gap: the
  // rest of the tick given up, the keyboard polled meanwhile.
  void RestAfterSilentPass();
  // The next bytes of the file while nothing can come between them (no key, no
  // look at the host due); true when it played any.
  bool PlayQuietly(int file);
  // The wait of `gap` seconds after a file; arrows are ignored, any other key stops the show.
  void Gap();
  // /E: appends every normal file of the current directory with the extension.
  void Expand(const std::string& value);
  // No key can ever come: the fast clock with no keyboard and no key script
  // (or one that is used up), none waiting, where a repeat would run at full
  // speed for ever.
  bool NothingEndsTheShow() const;

  console::Console& con_;
  toolkit::Toolkit kit_;
  ansi::Ansi ansi_;
  PlayerOptions options_;
  std::vector<std::string> playlist_;  // the entries, in order (entry i at i - 1)
  bool repeat_cut_ = false;
};

// Runs fenwax on `m`; returns the exit status. `repeat_cut`, when given, is
// set when a repeat was ended for nothing being able to end it.
int RunFenwax(platform::Machine& m, bool* repeat_cut = nullptr);

}  // namespace player
