// The fenwax main module: the command tail split into words, the play list,
// the existence check, then each file fed byte by byte to the interpreter
// while the keyboard is polled between bytes; the gap, the pause and the end.
#include "player/player.h"

#include "platform/scan_codes.h"

namespace player {

using console::Text;

namespace {

// Extended keys arrive as a zero byte and the scan code.
const Text kLeftKey{'\0', char(platform::scan::left)};
const Text kRightKey{'\0', char(platform::scan::right)};

constexpr int kHouseForeground = 11;  // light cyan
constexpr int kHouseBackground = 0;   // black
constexpr uint8_t kEsc = 0x1B;
constexpr int16_t kMaxSpeed = 99;
// The return code after a listed file that cannot be opened: DOS's own code
// for "file not found", so that a batch file or the host can tell.
constexpr uint8_t kFileNotFound = 2;

// What the play loop's work for one byte costs on the fast clock: the keyboard
// poll through INT 16h, the end-of-file test and the read from the buffer, the
// interpreter's tests and the print with its BIOS cursor move come to some 4096
// clocks of the PC's 4.77 MHz 8088, which are 1024 cycles of the timer's input
// clock (a quarter of the processor's): 64 bytes a tick, about 1165 a second. On
// the real clock the host's own time is taken instead.
constexpr platform::Cycles kByteCycles = 1024;

bool IsArrow(const Text& key) {
  return key == kLeftKey || key == kRightKey;
}

}  // namespace

Player::Player(console::Console& con) : con_(con), kit_(con.machine()), ansi_(con, kit_) {
  playlist_.reserve(kPlaylistSize);
}

void Player::Alert() {
  con_.PlayTone(500, 2);
  con_.PlayTone(1000, 2);
  con_.PlayTone(1500, 2);
}

void Player::StopWithMessage(const Text& name, const Text& line, uint8_t status) {
  Alert();
  con_.PrintLine("");
  if (!name.empty()) con_.Print(name);
  con_.PrintLine(line);
  con_.PrintLine("");
  uint16_t one = 1;
  kit_.DelaySeconds(one);
  con_.EndProgram(status);
}

void Player::AddToPlaylist(const Text& name) {
  // The list has room for kPlaylistSize names; later ones are left out.
  if (int(playlist_.size()) < kPlaylistSize) playlist_.push_back(name);
}

void Player::Main() {
  Text command = console::RTrim(con_.CommandTail());

  // Arguments are separated by blanks, any number of them.
  std::vector<Text> args;
  if (!command.empty()) {
    for (int p = console::Instr(command, " "); p > 0; p = console::Instr(command, " ")) {
      args.push_back(console::Left(command, p - 1));
      command = console::LTrim(console::RTrim(console::Mid(command, p + 1)));
    }
    args.push_back(command);
  }
  for (const Text& arg : args) {
    if (console::Instr(arg, "/") > 0)
      HandleSwitch(arg);
    else
      AddToPlaylist(arg);
  }

  const int count = int(playlist_.size());
  if (count > 1) options_.loop = true;
  if (count == 0) StopWithMessage("", "Send File Name(s) as Command Line Option!");
  for (const Text& entry : playlist_) {
    bool exists = false;
    kit_.FileExists(entry + '\0', exists);
    if (!exists) StopWithMessage(entry, " Not Found!", kFileNotFound);
  }

  const int file = con_.FreeFileNumber();
  int index = 1;
  int passes = 0;
  bool played = false;  // a byte in the current pass over the list
  do {
    played = PlayFile(playlist_[size_t(index - 1)], file) || played;
    const bool pass_ends = index == count;
    if (index == count) {
      // A repeat that nothing can end plays the list once more, and ends.
      if (options_.repeat && ++passes >= 2 && NothingEndsTheShow()) {
        options_.repeat = false;
        repeat_cut_ = true;
      }
      if (!options_.repeat)
        options_.loop = false;
      else
        index = 1;
    } else {
      ++index;
    }
    if (options_.gap != 0) {
      Gap();
    } else if (pass_ends) {
      // A repeat of files that hold nothing to play would poll nothing and wait for
      // nothing: it looks at the keyboard and rests once a pass.
      if (!played && options_.repeat) RestAfterSilentPass();
      played = false;
    }
  } while (options_.repeat || options_.loop);

  if (options_.pause) {
    for (;;) {
      Text key = con_.KeyPoll();
      if (!key.empty() && !IsArrow(key)) break;
    }
  }
  // Graphics mode 2 has no colours to set; the screen is cleared as it is.
  if (con_.ScreenMode() != 2) con_.SetColour(kHouseForeground, kHouseBackground);
  con_.ClearScreen();
  con_.EndProgram();
}

bool Player::PlayFile(const Text& name, int file) {
  con_.OpenForReading(name, file);
  Text key;
  bool played = false;
  while (!con_.AtEnd(file)) {
    if (PlayQuietly(file)) {
      played = true;
      continue;
    }
    // Any key but an arrow ends the show; the byte is not read.
    if (con_.KeyPoll(key) && KeyEndsShow(key)) break;
    const uint8_t byte = con_.ReadByte(file);
    played = true;
    ansi_.AnsiOut(byte, kHouseForeground, kHouseBackground);
    con_.machine().compute(kByteCycles);
    if (WaitsAfter(byte)) {
      uint16_t ticks = uint16_t(options_.speed);
      kit_.DelayTicks(ticks);
    }
  }
  con_.Close(file);
  con_.machine().mark_moment();
  return played;
}

bool Player::WaitsAfter(uint8_t byte) const {
  return byte == kEsc && options_.speed != 0;
}

bool Player::KeyEndsShow(const Text& key) {
  if (key == kRightKey) {
    if (options_.speed > 0) {
      con_.PlayTone(2000, 0.5);
      --options_.speed;
    } else {
      con_.PlayTone(100, 2);
    }
  } else if (key == kLeftKey) {
    if (options_.speed < kMaxSpeed) {
      con_.PlayTone(2000, 0.5);
      ++options_.speed;
    } else {
      con_.PlayTone(100, 2);
    }
  } else {
    options_.repeat = false;
    options_.loop = false;
    options_.gap = 0;
    return true;
  }
  return false;
}

void Player::RestAfterSilentPass() {
  // Until the time of day moves on, which it does at every tick, with the keyboard
  // polled meanwhile.
  const float t0 = con_.SecondsSinceMidnight();
  Text key;
  do {
    if (con_.KeyPoll(key) && KeyEndsShow(key)) return;
  } while (con_.SecondsSinceMidnight() == t0);
}

bool Player::PlayQuietly(int file) {
  // The bytes are played as by the loop above, each costing its machine time.
  // What a quiet run does otherwise is not seen: the machine's bookkeeping, its
  // clock and the BIOS cursor word are brought up to date once, at its end, and
  // bytes played together share one keyboard poll, as no key can come between them.
  console::QuietRun run(con_, file, kByteCycles);
  console::RunBytes& bytes = run.bytes();
  while (!bytes.empty()) {
    if (run.KeyWaiting()) break;
    const uint8_t byte = bytes.take();
    // An ESC's delay waits on the clock; a byte the run cannot play goes back.
    if (WaitsAfter(byte) || !ansi_.AnsiOutQuiet(byte, kHouseForeground, kHouseBackground, run)) {
      bytes.give_back();
      break;
    }
  }
  return run.PlayedAny();
}

void Player::Gap() {
  // Whole seconds measured on the DOS time of day; a negative difference means
  // midnight has passed, and ends the gap too.
  const float t0 = con_.SecondsSinceMidnight();
  for (;;) {
    Text key = con_.KeyPoll();
    bool stop = false;
    if (!key.empty() && !IsArrow(key)) {
      options_.repeat = false;
      options_.loop = false;
      stop = true;
    }
    const float elapsed = con_.SecondsSinceMidnight() - t0;
    if (elapsed >= float(options_.gap) || elapsed < 0 || stop) break;
  }
}

void Player::HandleSwitch(const std::string& arg) {
  // The letter is the second character whatever stands first; the value follows it.
  const Text letter = console::Mid(arg, 2, 1);
  const Text value = console::Mid(arg, 3);
  if (letter == "R") {
    options_.repeat = true;
  } else if (letter == "S") {
    if (console::Compare(value, "0") >= 0 && console::Compare(value, "9") <= 0)
      options_.speed = console::ToInteger(console::LeadingNumber(value));
    if (options_.speed > 9) options_.speed = 0;
    if (options_.speed < 0) options_.speed = 0;
  } else if (letter == "P") {
    options_.pause = true;
  } else if (letter == "D") {
    options_.gap = console::ToInteger(console::LeadingNumber(value));
  } else if (letter == "E") {
    Expand(value);
  }
}

bool Player::NothingEndsTheShow() const {
  const platform::Machine& m = con_.machine();
  const platform::KeySource* keys = m.devices().keys;
  return m.config().clock == platform::ClockKind::fast && !m.keyboard().waiting() &&
         (!keys || (!keys->live() && keys->ended()));
}

void Player::Expand(const Text& value) {
  Text extension = value;
  if (console::Left(extension, 1) == ".") extension = console::Mid(extension, 2);
  if (extension.size() > 3) extension = console::Left(extension, 3);
  int attributes = 0;
  int result = 0;
  kit_.FindFirst("*." + extension + '\0', attributes, result);
  if (result != 0) StopWithMessage("", "No File with Extension \"" + extension + "\" Found!");
  do {
    Text buffer = console::Blanks(12);
    int n = 0;
    kit_.FoundName(buffer, n);
    AddToPlaylist(console::Left(buffer, n));
    kit_.FindNext(result);
  } while (result == 0);
}

int RunFenwax(platform::Machine& m, bool* repeat_cut) {
  return console::Run(m, [repeat_cut](console::Console& c) {
    Player p(c);
    struct Report {  // also when the program ends by leaving Main
      const Player& p;
      bool* out;
      ~Report() {
        if (out) *out = p.repeat_cut();
      }
    } report{p, repeat_cut};
    p.Main();
  });
}

}  // namespace player
