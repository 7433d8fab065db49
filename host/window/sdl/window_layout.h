// Where the PC's picture goes in the window: the shape of the 4:3 monitor it
// filled, at the largest size that fits, a whole number of window pixels for
// each of its pixels across and its scanlines repeated evenly down (never
// smoothed), letterboxed in black; and the window's first size, the largest
// whole-number scale that fits the screen's usable area.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

struct PictureRect {
  int x = 0, y = 0, w = 0, h = 0;
};

// The picture of a `frame_w` x `frame_h` frame in an area of `area_w` x
// `area_h`, centred: `frame_w` times a whole number wide and 3/4 of that high
// (rounded), or, in an area narrower than the frame itself, the largest 4:3
// rectangle that fits.
PictureRect FitPicture(int frame_w, int frame_h, int area_w, int area_h);

// The window's first size for a frame in a usable area (the screen less its
// panels and the window's borders): the picture at the largest whole-number
// scale that fits (smaller than the frame on a screen too small for it),
// placed at the area's centre.
PictureRect FirstWindowSize(int frame_w, int frame_h, int usable_w, int usable_h);

// Where a strip of `strip_h` rows of a `frame_w` wide frame goes under the
// picture `picture` (as FitPicture placed it in an area `area_h` high): at
// the picture's whole-number scale, the two centred together, when the area
// has room for both; the picture moved up for it. Otherwise none (h 0) and
// the picture where it was.
PictureRect PlaceStrip(int frame_w, int strip_h, PictureRect& picture, int area_h);

// For each of `to` pixels, the one of `from` it shows (nearest neighbour,
// spread evenly: the one under its centre).
std::vector<int> PixelMap(int from, int to);

// For each row of the picture `r` of a `frame_w` x `frame_h` frame, the
// frame's scanline it shows: at a whole-number scale exactly the 4:3 picture
// of the frame the pictures and movies have (host/core/screen_image.h), each
// of its rows repeated `scale` times, so that the window is that picture
// enlarged; otherwise PixelMap's.
std::vector<int> ScanlineMap(int frame_w, int frame_h, const PictureRect& r);

}  // namespace host
