// The adapter's blink, in each clock the hosts keep: blinking characters show
// for 16 of its 60 frames a second and hide for the next 16; the cursor
// blinks twice as fast. A phase that shows is the first of every two, from
// the moment the display began.
#pragma once

#include <cstdint>

#include "platform/devices.h"

namespace host {

inline constexpr uint64_t kAdapterFramesPerSecond = 60;
inline constexpr uint64_t kBlinkFrames = 16;
inline constexpr uint64_t kCursorBlinkFrames = kBlinkFrames / 2;

// `frames` of the adapter in ticks of a clock that counts `per_second` a
// second: the part of a tick left over dropped, or rounded to the nearest.
constexpr uint64_t FramesIn(uint64_t frames, uint64_t per_second) {
  return frames * per_second / kAdapterFramesPerSecond;
}
constexpr uint64_t FramesInRounded(uint64_t frames, uint64_t per_second) {
  return (frames * per_second + kAdapterFramesPerSecond / 2) / kAdapterFramesPerSecond;
}

// One frame and one blink phase in host nanoseconds (the terminal and its
// recording) and in machine cycles (the movies).
inline constexpr uint64_t kFrameIntervalNs = FramesIn(1, 1'000'000'000);
inline constexpr uint64_t kBlinkPhaseNs = FramesIn(kBlinkFrames, 1'000'000'000);
inline constexpr platform::Cycles kBlinkPhaseCycles = FramesIn(kBlinkFrames, platform::kPitHz);
// The phases in milliseconds, rounded to the nearest (the window, the web page).
inline constexpr uint64_t kBlinkPhaseMs = FramesInRounded(kBlinkFrames, 1000);
inline constexpr uint64_t kCursorPhaseMs = FramesInRounded(kCursorBlinkFrames, 1000);

// Whether time `t` falls in a phase that shows, phases `phase` long.
constexpr bool PhaseShows(uint64_t t, uint64_t phase) {
  return (t / phase) % 2 == 0;
}

// Whether blinking characters show at `ns` host nanoseconds, at `t` machine
// cycles, at `ms` milliseconds since the display began; and the cursor.
constexpr bool BlinkOnAt(uint64_t ns) {
  return PhaseShows(ns, kBlinkPhaseNs);
}
constexpr bool BlinkOnAtCycles(platform::Cycles t) {
  return PhaseShows(t, kBlinkPhaseCycles);
}
constexpr bool BlinkOn(uint64_t ms) {
  return PhaseShows(ms, kBlinkPhaseMs);
}
constexpr bool CursorOn(uint64_t ms) {
  return PhaseShows(ms, kCursorPhaseMs);
}

}  // namespace host
