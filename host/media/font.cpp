/*
 * Decides which font and pixel shape a picture gets, and loads that font. The options, the adapter
 * and the SAUCE record of an opened file go into a PictureLook; a watcher passes a look on when it
 * changes, and FontBook turns a look into a parsed font, kept under its font_name(). Font files
 * are read through zlib with limits on both the stored and the unpacked size.
 */
#include "host/media/font.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/media/sauce.h"
#include "platform/machine.h"

namespace host {

std::string PictureLook::font_name() const {
  return pc ? FaceOf(*pc).name : path;
}

std::optional<PcFont> FontOfSauceName(std::string_view name) {
  // "IBM VGA" alone or with code page 437 after it; the other code pages
  // and the 50- and 43-line variants are fonts we do not have.
  static constexpr std::pair<std::string_view, PcFont> kNames[] = {{"IBM VGA", PcFont::vga},
                                                                   {"IBM EGA", PcFont::ega},
                                                                   {"IBM CGA", PcFont::cga},
                                                                   {"IBM MDA", PcFont::mda}};
  for (const auto& [prefix, font] : kNames) {
    if (name.substr(0, prefix.size()) != prefix) continue;
    std::string_view rest = name.substr(prefix.size());
    // "IBM VGA50" leaves "50" and "IBM VGA 850" leaves " 850", so neither gets a font.
    if (rest.empty() || rest == " 437") return font;
  }
  return std::nullopt;
}

PictureLook ChooseLook(const LookOptions& options, platform::Adapter adapter, const Sauce* sauce) {
  PictureLook look;
  look.four_three =
      options.aspect_auto ? sauce && sauce->shape() == Sauce::Shape::stretched : options.four_three;
  // A font given by the user wins over both the adapter and the record.
  if (!options.font.empty() && options.font != "auto") {
    look.pc = PcFontNamed(options.font);
    // A name PcFontNamed does not know is taken as a file path, not checked until the font is
    // loaded.
    if (!look.pc) look.path = options.font;
    return look;
  }
  if (adapter == platform::Adapter::mono) {
    look.pc = PcFont::mda;
    return look;
  }
  look.pc = PcFont::vga;
  if (sauce && sauce->has_text_flags()) {
    if (auto named = FontOfSauceName(sauce->font_name)) look.pc = *named;
    // Runs after the name is applied, so nine-pixel spacing changes only the VGA font: a record
    // naming IBM EGA stays EGA.
    if (look.pc == PcFont::vga && sauce->spacing() == Sauce::Spacing::nine) look.pc = PcFont::vga9;
  }
  return look;
}

void LookWatcher::file_opened(const platform::Machine& m, const platform::OpenedFile& file) {
  std::optional<Sauce> sauce = file.in_memory ? ParseSauce(file.bytes) : ReadSauce(file.host_path);
  PictureLook look = ChooseLook(options_, m.adapter(), sauce ? &*sauce : nullptr);
  if (look == last_) return;
  last_ = look;
  listener_(look);
}

const PsfFont* FontBook::font(const PictureLook& look, std::string& error) {
  const std::string key = look.font_name();
  // A std::map does not move its entries, so pointers handed out earlier stay valid as fonts are
  // added. Failures are not kept: the next call tries the file again.
  if (auto it = fonts_.find(key); it != fonts_.end()) return &it->second;
  PsfFont font;
  bool ok = look.pc ? LoadPcFont(*look.pc, font, error, pc_dir_) : LoadFont(look.path, font, error);
  // The console font is then stored under the PC font's name, so the failed load is not repeated.
  if (!ok && look.pc && fall_back_) ok = LoadFont(kDefaultFontPath, font, error);
  if (!ok) return nullptr;
  return &fonts_.emplace(key, std::move(font)).first->second;
}

bool LoadFont(const std::string& path, PsfFont& font, std::string& error) {
  // A regular file only: a FIFO or a device could block or never end.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  int fd =
      S_ISREG(st.st_mode) ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
  if (fd < 0 && S_ISREG(st.st_mode)) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // The path may name something else by the time it is opened, so the open file is checked again,
  // and the size test below uses its own size.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    error = path + ": not a font file (not a regular file)";
    return false;
  }
  if (uint64_t(st.st_size) > kMaxFontFileBytes) {
    ::close(fd);
    error = path + ": larger than a console font can be";
    return false;
  }
  // From here gzclose closes fd too; only when gzdopen fails is it closed by hand.
  gzFile f = gzdopen(fd, "rb");  // reads plain files as they are
  if (!f) {
    ::close(fd);
    error = path + ": cannot open the font";
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[16384];
  int n;
  bool too_big = false;
  while ((n = gzread(f, chunk, sizeof chunk)) > 0) {
    // Tested before appending, so a small file that unpacks to a huge one stops at the limit.
    // Exactly kMaxFontBytes still passes.
    if (bytes.size() + size_t(n) > kMaxFontBytes) {
      too_big = true;
      break;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  // gzread gives 0 at the end and a negative number on an error; after the size break n is
  // positive.
  bool broken = n < 0;
  gzclose(f);
  if (too_big) {
    error = path + ": larger than a console font can be, uncompressed";
    return false;
  }
  if (broken) {
    error = path + ": cannot read the font";
    return false;
  }
  if (!font.parse(bytes, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace host
