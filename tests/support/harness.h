// Headless harness for tests: a Machine on the fast clock with scripted keys,
// a recording speaker, captured standard output, and helpers that read the
// screen back as text rows and attribute rows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/host_folder_drive.h"
#include "platform/machine.h"

namespace harness {

struct SpeakerEvent {
  platform::Cycles at = 0;
  bool on = false;
  uint32_t divisor = 0;
};

// One stretch of sound: the speaker on at one frequency.
struct Tone {
  double freq_hz = 0;
  platform::Cycles start = 0;
  platform::Cycles length = 0;  // in PIT cycles
  double ticks() const { return double(length) / double(platform::kTickCycles); }
};

class RecordingSpeaker : public platform::SpeakerSink {
 public:
  void speaker(platform::Cycles at, bool on, uint32_t divisor) override;
  void finish(platform::Cycles at) override { end_ = at; }
  const std::vector<SpeakerEvent>& events() const { return events_; }
  // The stretches the speaker sounded, merged where nothing changed.
  std::vector<Tone> tones() const;

 private:
  std::vector<SpeakerEvent> events_;
  platform::Cycles end_ = 0;
};

class CaptureSink : public platform::ByteSink {
 public:
  void write(const uint8_t* data, size_t n) override { bytes.append((const char*)data, n); }
  std::string bytes;
};

class StringSource : public platform::ByteSource {
 public:
  explicit StringSource(std::string s) : s_(std::move(s)) {}
  bool read(uint8_t& b) override;

 private:
  std::string s_;
  size_t pos_ = 0;
};

struct Options {
  platform::MachineConfig config;              // the fast clock unless changed
  std::string keys;                            // a key list as --keys takes it
  bool key_source = true;                      // false: no keyboard at all (keys unused)
  platform::HostClock* host_clock = nullptr;   // the host's clock, for config.clock = real
  std::optional<std::string> stdin_bytes;      // redirected standard input
  bool capture_stdout = false;                 // redirected standard output, kept in stdout_bytes()
  std::vector<platform::Observer*> observers;  // told of the moments the program marks
  platform::Display* display = nullptr;        // shown the screen before every wait
  std::string host_dir = ".";                  // the host folder of drive C:, unless `drives`
  std::vector<std::string> more_drives;        // host folders of the drives after those
  std::vector<platform::Drive*> drives;        // drives from C: on, in place of `host_dir`
};

class Harness {
 public:
  explicit Harness(Options options = {});
  ~Harness();

  platform::Machine& machine() { return *machine_; }
  // Runs `program` on the machine (as Machine::run does); returns the exit status.
  int run(const std::function<void()>& program);

  // The active page as text: one string of `columns` bytes per row, rows 1..25.
  std::vector<std::string> text_rows() const;
  std::string row(int r) const;  // 1-based row, all columns
  // Attribute bytes of a row as two hex digits per cell, blank-separated ("07 07 1F ...").
  std::string attr_row(int r) const;
  uint8_t ch(int r, int c) const;    // 1-based
  uint8_t attr(int r, int c) const;  // 1-based
  // The BIOS cursor of the active page, 1-based.
  int cursor_row() const;
  int cursor_col() const;

  const RecordingSpeaker& speaker() const { return speaker_; }
  std::vector<Tone> tones() const { return speaker_.tones(); }
  const std::string& stdout_bytes() const { return stdout_.bytes; }

 private:
  Options options_;
  RecordingSpeaker speaker_;
  CaptureSink stdout_;
  std::unique_ptr<StringSource> stdin_;
  std::unique_ptr<platform::KeySource> keys_;
  host::HostDrives folders_;
  std::unique_ptr<platform::Machine> machine_;
};

// A temporary folder, removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  // Writes a file (relative name) with the given bytes; returns its path.
  std::filesystem::path write(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};

// The folder of real art next to the project, or empty when it is absent.
std::filesystem::path ArtDir();

// A local date and time as host seconds (what a file's time stamp holds).
int64_t LocalTime(int year, int mon, int day, int h, int mi, int s);

}  // namespace harness
