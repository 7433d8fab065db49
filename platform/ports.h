// The PC's I/O port numbers that the stand-in answers, and the values the
// programs write to them.
#pragma once

#include <cstdint>

namespace platform::port {

constexpr uint16_t pit0 = 0x40;          // timer channel 0: the tick (IRQ 0)
constexpr uint16_t pit1 = 0x41;          // timer channel 1: memory refresh
constexpr uint16_t pit2 = 0x42;          // timer channel 2: the speaker's tone
constexpr uint16_t pit_control = 0x43;   // timer mode/command register
constexpr uint16_t speaker_gate = 0x61;  // bit 0 gates channel 2, bit 1 drives the speaker
constexpr uint16_t mono_crtc_index = 0x3B4;
constexpr uint16_t mono_crtc_data = 0x3B5;
constexpr uint16_t mono_status = 0x3BA;  // monochrome adapter status
constexpr uint16_t crtc_index = 0x3D4;   // colour adapter CRTC register select
constexpr uint16_t crtc_data = 0x3D5;
constexpr uint16_t crt_mode = 0x3D8;     // colour adapter mode control
constexpr uint16_t crt_palette = 0x3D9;  // colour select
constexpr uint16_t status = 0x3DA;       // colour adapter status: bit 0 blanking, bit 3 retrace

// Control words for pit_control.
constexpr uint8_t pit0_square_wave = 0x36;  // channel 0, low then high byte, mode 3
constexpr uint8_t pit2_square_wave = 0xB6;  // channel 2, low then high byte, mode 3
constexpr uint8_t speaker_on = 0x03;        // the bits of speaker_gate that sound channel 2

}  // namespace platform::port
