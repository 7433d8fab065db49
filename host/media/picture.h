// The PC screen as a PNG: the encoder of the pictures the renderer draws
// (host/core/screen_image.h), and the observers that take a PNG of the
// screen, or of the whole piece as it went by, at the moments a program marks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/core/pc_screen.h"
#include "host/core/screen_image.h"
#include "host/core/scrollback.h"
#include "host/media/font.h"
#include "host/media/output_file.h"
#include "host/media/path_template.h"
#include "host/media/picture_workers.h"
#include "platform/devices.h"

namespace host {

// The zlib level of the pictures: measured on the art, where the files stop
// getting smaller for the time they take (see bench/README.md).
inline constexpr int kPngLevel = 3;

// An indexed PNG (4 bits a pixel, the 16 PC colours) of `height` pixel rows
// of `width`, given a band of `band` rows at a time by `fill(first_row, out)`
// (out: band x width indices); empty when deflating fails. With `workers`
// the bands of a tall picture are drawn and deflated on all of them at once
// (`fill` is then called from several threads for different bands); the
// bytes are the same either way.
std::vector<uint8_t> EncodeIndexedPng(int width, int height, int band,
                                      const std::function<void(int, uint8_t*)>& fill,
                                      int level = kPngLevel, PictureWorkers* workers = nullptr);
std::vector<uint8_t> EncodePng(const IndexedImage& image, int level = kPngLevel);
// The screen as an indexed PNG, drawn a row of cells at a time (the pixels
// of RenderScreenIndexed without the cursor).
std::vector<uint8_t> EncodeScreenPng(const PcScreen& s, const PsfFont& font,
                                     const RenderOptions& options, int level = kPngLevel,
                                     PictureWorkers* workers = nullptr);
// The same as EncodeIndexedPng for a picture of `height` rows, shown
// `out_height` rows high: each row of it one of the picture's, the nearest.
std::vector<uint8_t> EncodeStretchedPng(int width, int height, int out_height, int band,
                                        const std::function<void(int, uint8_t*)>& fill,
                                        int level = kPngLevel, PictureWorkers* workers = nullptr);
// The image as an 8-bit RGB PNG; empty when deflating fails.
std::vector<uint8_t> EncodePng(const RgbImage& image);
// Writes an 8-bit RGB PNG whole (see WholeFile); false with the reason in `error`.
bool WritePng(const std::string& path, const RgbImage& image, std::string& error);

// Where the pictures of one observer go: the path of each moment's picture
// and the file object behind it, one per path, so that the writes to one path
// keep their order and writes to different paths go on at once; the first
// failure and the count of pictures written.
class PictureFiles {
 public:
  explicit PictureFiles(std::string path) : names_(std::move(path)) {}
  void opened(const platform::OpenedFile& file) { names_.opened(file); }
  std::string next_path() const { return names_.next_path(); }
  // The next moment's write, taken now (on the machine's thread).
  struct Slot {
    std::string path;
    std::shared_ptr<WholeFile> file;
    uint64_t ticket = 0;
    bool follows = false;  // its path was written before: it waits for the earlier writes
  };
  Slot take();
  // Writes the slot's bytes in its turn (on any thread); empty bytes: a PNG
  // that could not be made.
  void write(const Slot& slot, const std::vector<uint8_t>& bytes);
  unsigned written() const;
  std::string error() const;
  void drain() const { order_.drain(); }

 private:
  PatternFile names_;
  std::map<std::string, std::shared_ptr<WholeFile>> files_;
  WriteOrder order_;
  mutable std::mutex mu_;
  unsigned written_ = 0;
  std::string error_;
};

// A PNG of the screen at each moment the program marks, and at the end when
// no moment came. Each replaces the file (on a FIFO or a device they follow
// one another); the last one taken stays. With `workers` the pictures are
// drawn and written on them, in the order of their moments; pictures() and
// error() wait for the last.
class PictureObserver : public platform::Observer {
 public:
  PictureObserver(std::string path, PsfFont font, bool ice, PictureWorkers* workers = nullptr)
      : file_(std::move(path)),
        font_(std::make_shared<const PsfFont>(std::move(font))),
        ice_(ice),
        workers_(workers) {}
  ~PictureObserver() override { file_.drain(); }
  void moment(const platform::Machine& m) override;
  void file_opened(const platform::Machine&, const platform::OpenedFile& file) override {
    file_.opened(file);
  }
  void set_ice(bool ice) { ice_ = ice; }  // for the pictures from now on
  // The font and the shape of the pictures from now on.
  void set_look(const PsfFont& font, bool four_three) {
    font_ = std::make_shared<const PsfFont>(font);
    four_three_ = four_three;
  }
  unsigned pictures() const {
    file_.drain();
    return file_.written();
  }
  // The first failure to write, empty when none.
  const std::string& error() const {
    file_.drain();
    error_ = file_.error();
    return error_;
  }

 private:
  PictureFiles file_;
  std::shared_ptr<const PsfFont> font_;  // shared with the pictures still being made
  bool ice_;
  bool four_three_ = false;
  PictureWorkers* workers_;
  mutable std::string error_;
};

// The whole piece as it went by, as a terminal's scrollback holds it: every
// row that scrolled off the top of the screen since the file began, then the
// screen, in one tall PNG at the same moments as the pictures.
class CanvasObserver : public platform::Observer {
 public:
  // The rows kept of what scrolled off; beyond them the canvas says so once.
  static constexpr size_t kMaxRows = Scrollback::kMaxRows;
  // `warn` hears, once a file, that the canvas is full.
  CanvasObserver(std::string path, PsfFont font, bool ice,
                 std::function<void(const std::string&)> warn = nullptr, size_t max_rows = kMaxRows,
                 PictureWorkers* workers = nullptr)
      : file_(std::move(path)),
        font_(std::make_shared<const PsfFont>(std::move(font))),
        ice_(ice),
        warn_(std::move(warn)),
        rows_(max_rows),
        workers_(workers) {}
  ~CanvasObserver() override { file_.drain(); }
  void moment(const platform::Machine& m) override;
  void file_opened(const platform::Machine&, const platform::OpenedFile& file) override;
  void scrolling(const platform::Machine& m, uint8_t page, uint8_t top, uint8_t bottom,
                 uint8_t lines) override;
  void set_ice(bool ice) { ice_ = ice; }
  // The font and the shape of the canvases from now on.
  void set_look(const PsfFont& font, bool four_three) {
    font_ = std::make_shared<const PsfFont>(font);
    four_three_ = four_three;
  }
  unsigned pictures() const {
    file_.drain();
    return file_.written();
  }
  size_t rows_kept() const { return rows_.size(); }
  const std::string& error() const {
    file_.drain();
    error_ = file_.error();
    return error_;
  }
  // The canvas as it is: the rows kept, then the screen of `m`.
  std::vector<uint8_t> encode(const platform::Machine& m, int level = kPngLevel) const;

 private:
  struct Rows;
  static std::vector<uint8_t> encode(const Rows& rows, const PsfFont& font,
                                     const RenderOptions& options, int level,
                                     PictureWorkers* workers);

  PictureFiles file_;
  std::shared_ptr<const PsfFont> font_;  // shared with the pictures still being made
  bool ice_;
  bool four_three_ = false;
  std::function<void(const std::string&)> warn_;
  Scrollback rows_;  // the rows that went by
  PictureWorkers* workers_;
  mutable std::string error_;
};

}  // namespace host
