/*
 * Builds a PC for a test and reads back what the program run on it did. The Harness constructor
 * turns Options into devices, hands them to a Machine, and run() then executes a program on that
 * machine. Screen and cursor queries read the machine's current state, while sound is gathered as
 * raw speaker events and turned into tones only when asked for. Temporary folders and local time
 * stamps give tests files with known contents and dates.
 */
#include "tests/support/harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "host/core/host_folder_drive.h"
#include "host/core/keyscript.h"

namespace harness {

void RecordingSpeaker::speaker(platform::Cycles at, bool on, uint32_t divisor) {
  events_.push_back({at, on, divisor});
}

std::vector<Tone> RecordingSpeaker::tones() const {
  std::vector<Tone> out;
  bool on = false;
  uint32_t divisor = 0;
  platform::Cycles start = 0;
  // Ends the stretch that began at `start`. Same-pitch stretches merge only if they touch: events
  // at 0 and 100 with one divisor, finished at 250, give one tone of length 250, while a silent
  // gap keeps two apart.
  auto close_at = [&](platform::Cycles t) {
    if (on && t > start) {
      double d = divisor == 0 ? 65536.0 : double(divisor);
      double f = double(platform::kPitHz) / d;
      if (!out.empty() && out.back().freq_hz == f && out.back().start + out.back().length == start)
        out.back().length += t - start;
      else
        out.push_back({f, start, t - start});
    }
  };
  for (const auto& e : events_) {
    close_at(e.at);
    on = e.on;
    divisor = e.divisor;
    start = e.at;
  }
  // Without a finish() call `end_` stays 0, so a last note still sounding gets zero length and is
  // dropped.
  close_at(end_ > start ? end_ : start);
  return out;
}

bool StringSource::read(uint8_t& b) {
  if (pos_ >= s_.size()) return false;
  b = uint8_t(s_[pos_++]);
  return true;
}

Harness::Harness(Options options) : options_(std::move(options)) {
  std::string error;
  auto keys = host::ParseKeyList(options_.keys, error);
  if (!keys) {
    ADD_FAILURE() << "bad key list: " << error;
    // ADD_FAILURE does not leave the constructor, so an empty key list must stand in before the
    // dereference below.
    keys.emplace();
  }
  keys_ = std::make_unique<host::ScriptKeys>(std::move(*keys));
  platform::Devices devices;
  if (options_.key_source) devices.keys = keys_.get();
  devices.speaker = &speaker_;
  devices.host_clock = options_.host_clock;
  if (options_.stdin_bytes) {
    stdin_ = std::make_unique<StringSource>(*options_.stdin_bytes);
    devices.stdin_file = stdin_.get();
  }
  if (options_.capture_stdout) devices.stdout_file = &stdout_;
  devices.observers = options_.observers;
  devices.display = options_.display;
  // Drive C: the drive given, else the host folder; then the further folders.
  if (options_.drives.empty()) folders_.add(options_.host_dir);
  for (const auto& f : options_.more_drives) folders_.add(f);
  // Given drives come first, so two of them and one further folder become C:, D: and E:.
  devices.drives = options_.drives;
  for (platform::Drive* d : folders_.drives()) devices.drives.push_back(d);
  // The devices hold raw pointers to members of this object; `machine_` is declared last and so is
  // destroyed before them.
  machine_ = std::make_unique<platform::Machine>(options_.config, devices);
}

Harness::~Harness() = default;

int Harness::run(const std::function<void()>& program) {
  return machine_->run(program);
}

std::vector<std::string> Harness::text_rows() const {
  std::vector<std::string> rows;
  for (int r = 1; r <= 25; ++r) rows.push_back(row(r));
  return rows;
}

std::string Harness::row(int r) const {
  const platform::Machine& m = *machine_;
  int cols = m.columns();
  std::string s;
  for (int c = 1; c <= cols; ++c) s.push_back(char(ch(r, c)));
  return s;
}

std::string Harness::attr_row(int r) const {
  const platform::Machine& m = *machine_;
  int cols = m.columns();
  std::string s;
  char buf[4];
  for (int c = 1; c <= cols; ++c) {
    std::snprintf(buf, sizeof buf, "%02X", attr(r, c));
    if (c > 1) s.push_back(' ');
    s += buf;
  }
  return s;
}

uint8_t Harness::ch(int r, int c) const {
  const platform::Machine& m = *machine_;
  // A cell is a character byte, then its attribute: at 80 columns, row 2, column 3 lies at offset
  // 164, its attribute at 165.
  return m.peek8(m.active_page_addr() + 2 * ((r - 1) * m.columns() + (c - 1)));
}

uint8_t Harness::attr(int r, int c) const {
  const platform::Machine& m = *machine_;
  return m.peek8(m.active_page_addr() + 2 * ((r - 1) * m.columns() + (c - 1)) + 1);
}

int Harness::cursor_row() const {
  return machine_->cursor(machine_->active_page()).row + 1;
}
int Harness::cursor_col() const {
  return machine_->cursor(machine_->active_page()).col + 1;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "fenwax-test-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // mkdtemp overwrites the X's in place, hence the writable, zero-terminated copy.
  if (!mkdtemp(buf.data())) ADD_FAILURE() << "mkdtemp failed";
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& bytes) const {
  std::filesystem::path p = path_ / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  return p;
}

std::filesystem::path ArtDir() {
  std::filesystem::path p = FENWAX_ART_DIR;
  std::error_code ec;
  if (std::filesystem::is_directory(p, ec)) return std::filesystem::canonical(p, ec);
  return {};
}

int64_t LocalTime(int year, int mon, int day, int h, int mi, int s) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = mon - 1;
  t.tm_mday = day;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  // A negative value lets mktime work out whether daylight saving applies on that date.
  t.tm_isdst = -1;
  return int64_t(mktime(&t));
}

}  // namespace harness
