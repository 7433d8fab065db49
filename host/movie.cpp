#include "host/movie.h"

#include <gif_lib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/path_template.h"
#include "platform/machine.h"

namespace host {

namespace {

constexpr unsigned kMinDelayCs = 2;       // what GIF players show as given
constexpr unsigned kMaxDelayCs = 0xFFFF;  // the largest a frame holds
constexpr size_t kFlushBytes = 64 * 1024;  // what is made before it goes into the file

GifFileType* Gif(void* p) {
  return static_cast<GifFileType*>(p);
}

// Called by giflib for its output; returning n tells it that all the bytes were taken.
int AppendGifBytes(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// Machine time in hundredths of a second, rounded.
uint64_t Centiseconds(platform::Cycles c) {
  // Adding half the divisor rounds to the nearest: 1.6 hundredths become 2, 1.4 become 1.
  return (c * 100 + platform::kPitHz / 2) / platform::kPitHz;
}

bool BlinkOnAt(platform::Cycles t) {
  // Even phases are on, so blinking follows machine time alone, not the moment the movie began.
  return (t / kBlinkPhaseCycles) % 2 == 0;
}

}  // namespace

MovieRecorder::MovieRecorder(std::string path, PsfFont font, bool ice)
    : file_(path), pattern_(std::move(path)), font_(std::move(font)), ice_(ice) {
  width_ = PcScreen::kMaxColumns * CellWidth(font_, PcScreen::kMaxColumns);
  height_ = PcScreen::kRows * CellHeight(font_);
  if (font_.loaded()) {
    const size_t row_bytes = size_t(font_.width() + 7) / 8;
    for (int ch = 0; ch < 256; ++ch)
      for (int y = 0; y < font_.height() && !ink_[size_t(ch)]; ++y) {
        const uint8_t* line = font_.scan_line(uint8_t(ch), y);
        ink_[size_t(ch)] = std::any_of(line, line + row_bytes, [](uint8_t b) { return b != 0; });
      }
  }
}

void MovieRecorder::set_four_three(bool four_three) {
  four_three_ = four_three;
  const int screen_h = PcScreen::kRows * CellHeight(font_);
  height_ = four_three ? FourThreeRows(screen_h, screen_h, width_) : screen_h;
}

MovieRecorder::~MovieRecorder() {
  // A movie the run did not end (an exception on its way out) is no movie.
  drop();
}

void MovieRecorder::set_ice(bool ice) {
  if (ice == ice_) return;
  ice_ = ice;
  pending_.blinking = count_blinking(pending_.screen, 0, pending_.screen.cell_count());
  shown_.blinking = count_blinking(shown_.screen, 0, shown_.screen.cell_count());
}

bool MovieRecorder::blink_visible(const PcScreen& s, size_t cell) const {
  const uint8_t attr = s.cells[2 * cell + 1];
  if (!(attr & 0x80) || ice_ || s.graphics() || !font_.loaded()) return false;
  // Hidden in the off phase: it shows different pixels when something of it
  // shows in the on phase.
  const CellLook look = TextLook(attr, s.mono(), false);
  if (look.blank || look.fg == look.bg) return false;
  return look.underline || ink_[s.cells[2 * cell]];
}

int MovieRecorder::count_blinking(const PcScreen& s, size_t first, size_t end) const {
  if (ice_ || s.graphics() || !font_.loaded()) return 0;
  int n = 0;
  for (size_t i = first; i < end; ++i) n += blink_visible(s, i);
  return n;
}

MovieRecorder::Shown MovieRecorder::shown_from(const Shown& before, const PcScreen& s,
                                               bool blink_on) const {
  Shown next{s, blink_on, 0};
  if (RowModeOf(before.screen) == RowModeOf(s)) {
    // Only the cells that changed can have changed the count.
    const CellSpan d = ChangedCells(before.screen, s);
    next.blinking = before.blinking - count_blinking(before.screen, d.first, d.end) +
                    count_blinking(s, d.first, d.end);
  } else {
    next.blinking = count_blinking(s, 0, s.cell_count());
  }
  return next;
}

void MovieRecorder::fail(const std::string& why) {
  if (error_.empty()) error_ = why;
  if (gif_) EGifCloseFile(Gif(gif_), nullptr);
  gif_ = nullptr;
  bytes_.clear();
  // The movie ends after the last whole frame in its file, a GIF still.
  static const uint8_t kTrailer = ';';
  if (out_.temporary() && out_.size() > 0) {
    out_.write_at(out_.size(), &kTrailer, 1);
    out_.commit(true);
  } else if (out_.temporary()) {
    out_.discard();
  } else if (in_file_ && !out_.failed()) {
    out_.write(&kTrailer, 1);
  }
  in_file_ = false;
}

bool MovieRecorder::flush() {
  if (bytes_.empty()) return true;
  // The movie's path is taken when its first bytes go out, so that a movie
  // dropped before then names nothing.
  if (path_.empty()) path_ = file_.reserve();
  if (!out_.is_open() || out_path_ != path_) {
    out_.discard();
    std::string target = ResolveOutputPath(path_);
    std::string why;
    struct stat st{};
    bool opened;
    if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      // A FIFO or a device: the movies go on it one after another.
      if (S_ISDIR(st.st_mode)) {
        why = "cannot write " + path_ + ": " + std::strerror(EISDIR);
        opened = false;
      } else {
        opened = out_.open(target, why);
      }
    } else {
      opened = out_.open_beside(target, path_, why);
    }
    if (!opened) {
      fail(why);
      return false;
    }
    out_path_ = path_;
  }
  const bool ok = out_.write(bytes_.data(), bytes_.size());
  bytes_.clear();
  in_file_ = true;
  if (!ok) {
    fail(out_.error() + " (the movie ends with the frames written before)");
    return false;
  }
  return true;
}

void MovieRecorder::start(platform::Cycles at) {
  bytes_.clear();
  path_.clear();
  int err = 0;
  GifFileType* gif = EGifOpen(&bytes_, AppendGifBytes, &err);
  if (!gif) {
    fail(shown_path() + ": cannot make the GIF (" + GifErrorString(err) + ")");
    return;
  }
  gif_ = gif;
  GifColorType colours[16];
  for (int i = 0; i < 16; ++i) {
    uint32_t rgb = PcColor(i);
    colours[i] = GifColorType{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)};
  }
  ColorMapObject* map = GifMakeMapObject(16, colours);
  EGifSetGifVersion(gif, true);
  bool ok = map && EGifPutScreenDesc(gif, width_, height_, 4, 0, map) == GIF_OK;
  GifFreeMapObject(map);
  // Played again and again, as a show on a screen in a shop window.
  static const GifByteType kLoop[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static const GifByteType kForever[] = {1, 0, 0};
  ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
       EGifPutExtensionBlock(gif, sizeof kLoop, kLoop) == GIF_OK &&
       EGifPutExtensionBlock(gif, sizeof kForever, kForever) == GIF_OK &&
       EGifPutExtensionTrailer(gif) == GIF_OK;
  if (!ok) {
    fail(shown_path() + ": cannot make the GIF");
    return;
  }
  t0_ = at;
  written_cs_ = 0;
  has_shown_ = false;
  has_pending_ = false;
}

bool MovieRecorder::same_view(const Shown& a, const PcScreen& b, bool b_blink) const {
  if (!(RowModeOf(a.screen) == RowModeOf(b))) return false;
  size_t n = b.offset(PcScreen::kRows, 0);
  if (std::memcmp(a.screen.cells.data(), b.cells.data(), n) != 0) return false;
  return a.blink_on == b_blink || a.blinking == 0;
}

void MovieRecorder::push(const PcScreen& s, bool blink_on, platform::Cycles at) {
  if (!gif_) return;
  if (!has_pending_) {
    pending_ = shown_from(has_shown_ ? shown_ : Shown{}, s, blink_on);
    pending_at_ = at;
    has_pending_ = true;
    return;
  }
  if (same_view(pending_, s, blink_on)) return;
  uint64_t now_cs = Centiseconds(at - t0_);
  if (now_cs < written_cs_ + kMinDelayCs) {
    // Too soon for a frame of its own: the pending frame shows the later screen.
    pending_ = shown_from(pending_, s, blink_on);
    return;
  }
  Shown next = shown_from(pending_, s, blink_on);
  emit(unsigned(std::min<uint64_t>(now_cs - written_cs_, UINT32_MAX)));
  pending_ = std::move(next);
  pending_at_ = at;
}

void MovieRecorder::blink_until(platform::Cycles at) {
  while (gif_ && has_pending_ && pending_.blinking > 0) {
    platform::Cycles next = (pending_at_ / kBlinkPhaseCycles + 1) * kBlinkPhaseCycles;
    if (next > at) return;
    PcScreen s = pending_.screen;
    push(s, BlinkOnAt(next), next);
    pending_at_ = std::max(pending_at_, next);
  }
}

void MovieRecorder::emit(unsigned delay_cs) {
  GifFileType* gif = Gif(gif_);
  const PcScreen& s = pending_.screen;
  // The rectangle of cells that look different from what the movie shows.
  int top = PcScreen::kRows, bottom = -1, left = s.columns, right = -1;
  bool whole = !has_shown_ || !(RowModeOf(shown_.screen) == RowModeOf(s));
  bool phase = has_shown_ && shown_.blink_on != pending_.blink_on;
  for (int r = 0; r < PcScreen::kRows && !whole; ++r) {
    for (int c = 0; c < s.columns; ++c) {
      bool differs = s.ch(r, c) != shown_.screen.ch(r, c) ||
                     s.attr(r, c) != shown_.screen.attr(r, c) ||
                     (phase && blink_visible(s, s.offset(r, c) / 2));
      if (!differs) continue;
      top = std::min(top, r);
      bottom = std::max(bottom, r);
      left = std::min(left, c);
      right = std::max(right, c);
    }
  }
  if (whole) {
    top = 0, bottom = PcScreen::kRows - 1, left = 0, right = s.columns - 1;
  } else if (bottom < 0) {
    top = bottom = left = right = 0;  // nothing changed: one cell again, for the delay
  }
  const int cw = CellWidth(font_, s.columns), ch = CellHeight(font_);
  const int w = (right - left + 1) * cw;
  int h = (bottom - top + 1) * ch, y0 = top * ch;
  pixels_.resize(size_t(w) * size_t(h));
  RenderOptions options;
  options.ice = ice_;
  options.blink_on = pending_.blink_on;
  const RowMode mode = RowModeOf(s);
  for (int r = top; r <= bottom; ++r)
    DrawRowCells(mode, &s.cells[s.offset(r, 0)], left, right - left + 1, font_, options,
                 &pixels_[size_t(r - top) * size_t(ch) * size_t(w)], size_t(w));
  if (four_three_) {  // the rectangle's scan lines as the stretched screen shows them
    const int screen_h = PcScreen::kRows * ch;
    int oy0 = 0;
    while (SourceRow(oy0, screen_h, height_) < y0) ++oy0;
    int oy1 = oy0;
    while (oy1 < height_ && SourceRow(oy1, screen_h, height_) < y0 + h) ++oy1;
    std::vector<uint8_t> tall(size_t(w) * size_t(oy1 - oy0));
    for (int y = oy0; y < oy1; ++y)
      std::memcpy(&tall[size_t(y - oy0) * size_t(w)],
                  &pixels_[size_t(SourceRow(y, screen_h, height_) - y0) * size_t(w)], size_t(w));
    pixels_.swap(tall);
    y0 = oy0;
    h = oy1 - oy0;
  }
  // A delay longer than a frame holds: the same cell again for the rest.
  bool first = true;
  while (first || delay_cs > 0) {
    unsigned d = std::min(delay_cs, kMaxDelayCs);
    delay_cs -= d;
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.DelayTime = int(d);
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    int x = first ? left * cw : left * cw, y = y0;
    int fw = first ? w : 1, fh = first ? h : 1;
    bool ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK &&
              EGifPutImageDesc(gif, x, y, fw, fh, false, nullptr) == GIF_OK;
    for (int row = 0; ok && row < fh; ++row)
      ok = EGifPutLine(gif, &pixels_[size_t(row) * size_t(w)], fw) == GIF_OK;
    if (!ok) {
      fail(shown_path() + ": cannot make the GIF (" + GifErrorString(gif->Error) + ")");
      return;
    }
    written_cs_ += d;
    first = false;
  }
  shown_ = pending_;
  has_shown_ = true;
  if (bytes_.size() >= kFlushBytes) flush();
}

void MovieRecorder::end(platform::Cycles at) {
  if (!gif_) return;
  blink_until(at);
  if (has_pending_) {
    uint64_t now_cs = Centiseconds(at - t0_);
    uint64_t left = now_cs > written_cs_ ? now_cs - written_cs_ : 0;
    emit(unsigned(std::max<uint64_t>(std::min<uint64_t>(left, UINT32_MAX), kMinDelayCs)));
  }
  if (!gif_) return;
  int err = 0;
  int status = EGifCloseFile(Gif(gif_), &err);
  gif_ = nullptr;
  if (status != GIF_OK) {
    fail(shown_path() + ": cannot make the GIF (" + GifErrorString(err) + ")");
    return;
  }
  if (!flush()) return;
  in_file_ = false;
  if (out_.temporary() && !out_.commit()) {
    fail(out_.error());
    return;
  }
  ++movies_;
  bytes_.shrink_to_fit();
}

void MovieRecorder::frame(const platform::Machine& m) {
  if (!error_.empty()) return;
  if (!gif_) start(m.now());
  blink_until(m.now());
  const bool blink_on = BlinkOnAt(m.now());
  // The screen of the pending frame still, in a phase that looks the same:
  // nothing to copy or to do.
  if (has_pending_ && (blink_on == pending_.blink_on || pending_.blinking == 0) &&
      Shows(m, pending_.screen, false))
    return;
  push(ReadScreen(m), blink_on, m.now());
}

void MovieRecorder::moment(const platform::Machine& m) {
  // A movie per moment: this one ends here, with the screen of the moment.
  if (pattern_.find("%i") == std::string::npos || !error_.empty()) return;
  frame(m);
  end(m.now());
}

void MovieRecorder::file_opened(const platform::Machine& m, const platform::OpenedFile& file) {
  // A movie per piece: the last piece's ends as the next is opened (what came
  // before the first piece is no piece's).
  if ((pattern_.find("%n") != std::string::npos || pattern_.find("%a") != std::string::npos) &&
      file_.renames(file)) {
    if (file_.name().empty()) {
      drop();
    } else if (error_.empty()) {
      frame(m);
      end(m.now());
    }
  }
  file_.opened(file);
}

void MovieRecorder::finish(const platform::Machine& m, unsigned moments) {
  if (!error_.empty()) return;
  // A movie per moment: what follows the last moment is none of them.
  if (moments > 0 && pattern_.find("%i") != std::string::npos) {
    drop();
    return;
  }
  frame(m);
  end(m.now());
}

void MovieRecorder::drop() {
  if (gif_) EGifCloseFile(Gif(gif_), nullptr);
  gif_ = nullptr;
  bytes_.clear();
  // What went on a stream cannot be taken back: it is ended as a GIF.
  if (in_file_ && !out_.temporary() && !out_.failed()) {
    static const uint8_t kTrailer = ';';
    out_.write(&kTrailer, 1);
  }
  in_file_ = false;
  if (out_.temporary()) out_.discard();
}

}  // namespace host
