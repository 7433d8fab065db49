#include "host/window/sdl/window_layout.h"

#include <algorithm>

#include "host/core/screen_image.h"

namespace host {

namespace {

// The monitor's height for a picture `w` pixels wide, to the nearest scanline.
int FourThirdsHeight(int w) {
  return (w * 3 + 2) / 4;
}

}  // namespace

PictureRect FitPicture(int frame_w, int frame_h, int area_w, int area_h) {
  PictureRect r;
  if (frame_w <= 0 || frame_h <= 0 || area_w <= 0 || area_h <= 0) return r;
  int scale = area_w / frame_w;
  while (scale > 0 && FourThirdsHeight(scale * frame_w) > area_h) --scale;
  if (scale > 0) {
    r.w = scale * frame_w;
  } else {
    // Smaller than the frame: the largest 4:3 that fits, pixels dropped evenly.
    r.w = std::min(area_w, area_h * 4 / 3);
  }
  r.h = std::min(area_h, FourThirdsHeight(r.w));
  r.x = (area_w - r.w) / 2;
  r.y = (area_h - r.h) / 2;
  return r;
}

PictureRect FirstWindowSize(int frame_w, int frame_h, int usable_w, int usable_h) {
  // On a screen too small for scale 1 the picture is smaller than the frame
  // rather than cut off.
  return FitPicture(frame_w, frame_h, usable_w, usable_h);
}

PictureRect PlaceStrip(int frame_w, int strip_h, PictureRect& picture, int area_h) {
  PictureRect strip;
  const int scale = frame_w > 0 ? picture.w / frame_w : 0;
  if (strip_h <= 0 || scale < 1 || picture.w != scale * frame_w) return strip;
  const int h = strip_h * scale;
  if (area_h - picture.h < h) return strip;
  picture.y = (area_h - picture.h - h) / 2;
  strip = {picture.x, picture.y + picture.h, picture.w, h};
  return strip;
}

std::vector<int> PixelMap(int from, int to) {
  std::vector<int> map(size_t(std::max(to, 0)));
  for (int i = 0; i < to; ++i) map[size_t(i)] = SourceRow(i, from, to);
  return map;
}

std::vector<int> ScanlineMap(int frame_w, int frame_h, const PictureRect& r) {
  const int shape_h = FourThirdsHeight(frame_w);
  const int scale = frame_w > 0 ? r.w / frame_w : 0;
  if (scale < 1 || r.w != scale * frame_w || r.h != scale * shape_h) return PixelMap(frame_h, r.h);
  // The picture at 4:3 as the pictures have it, each of its pixels a square
  // of `scale` window pixels.
  std::vector<int> map(size_t(r.h));
  for (int y = 0; y < r.h; ++y) map[size_t(y)] = SourceRow(y / scale, frame_h, shape_h);
  return map;
}

}  // namespace host
