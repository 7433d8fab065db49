// The PC's font for the window and the pictures, read from a console font
// file, gzip'd or not (the font itself: host/core/psf_font.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/psf_font.h"
#include "host/media/pc_font.h"
#include "platform/devices.h"
#include "platform/machine.h"

namespace host {

// The system's console font in the PC's 8x16 shapes.
inline constexpr const char* kDefaultFontPath = "/usr/share/consolefonts/default8x16.psf.gz";

// The most a font file may hold, read as it is and uncompressed: far more
// than any console font (the PC's 8x16 font is 4 KiB, a large Unicode font a
// few hundred), so that a wrong file is refused rather than read without end.
inline constexpr uint64_t kMaxFontFileBytes = 4u << 20;
inline constexpr uint64_t kMaxFontBytes = 4u << 20;

// Loads a font file (a regular file only, within the sizes above) into
// `font`; false with the reason in `error`.
bool LoadFont(const std::string& path, PsfFont& font, std::string& error);

struct Sauce;

// How a picture is drawn: in one of the adapters' fonts or a font file, in
// square pixels or stretched to the 4:3 monitor's shape.
struct PictureLook {
  std::optional<PcFont> pc;  // else `path`, a PSF file
  std::string path;
  bool four_three = false;
  bool operator==(const PictureLook&) const = default;
  // "vga9", "mda", ... or the file's path, as --info tells it.
  std::string font_name() const;
};

// --font and --aspect as given.
struct LookOptions {
  std::string font;          // "", "auto", a font's name or a PSF file
  bool aspect_auto = false;  // --aspect=auto
  bool four_three = false;   // --aspect=4:3
};

// The look of a piece on `adapter` whose SAUCE record is `sauce` (null: none).
// With --font=auto the mono adapter draws the MDA's 9x14 cells, the colour
// adapter the VGA's 8x16, or 9x16 when the record asks for 9-pixel letter
// spacing, or the font its record names (IBM VGA, EGA, CGA, MDA) where there
// is one; --aspect=auto stretches what the record says is to be stretched.
PictureLook ChooseLook(const LookOptions& options, platform::Adapter adapter, const Sauce* sauce);
// The adapter's font a SAUCE font name (TInfoS) asks for, if we have it:
// "IBM VGA", "IBM VGA 437", "IBM EGA", "IBM CGA", "IBM MDA".
std::optional<PcFont> FontOfSauceName(std::string_view name);

// The fonts read so far, each once. Under --font=auto an adapter's font that
// cannot be read (fonts-pc not installed) is drawn in the console font.
class FontBook {
 public:
  explicit FontBook(bool fall_back, std::string pc_dir = kPcFontDir)
      : fall_back_(fall_back), pc_dir_(std::move(pc_dir)) {}
  // The font of `look`; null with the reason in `error`.
  const PsfFont* font(const PictureLook& look, std::string& error);

 private:
  bool fall_back_;
  std::string pc_dir_;
  std::map<std::string, PsfFont> fonts_;  // by font_name()
};

// Tells `listener` the look of each file the PC program opens (as its SAUCE
// record and the options choose it) when it differs from the last one told.
class LookWatcher : public platform::Observer {
 public:
  using Listener = std::function<void(const PictureLook&)>;
  LookWatcher(LookOptions options, PictureLook first, Listener listener)
      : options_(std::move(options)), last_(std::move(first)), listener_(std::move(listener)) {}
  void moment(const platform::Machine&) override {}
  void finish(const platform::Machine&, unsigned) override {}
  void file_opened(const platform::Machine& m, const platform::OpenedFile& file) override;

 private:
  LookOptions options_;
  PictureLook last_;
  Listener listener_;
};

}  // namespace host
