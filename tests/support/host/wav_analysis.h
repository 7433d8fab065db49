// Measuring a speaker recording the way one would with a scope: zero
// crossings located to a fraction of a sample, grouped into tones of one
// half-period each, the edges of a tone found from where the sound starts and
// stops or, between two tones back to back, from the phase running on.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/media/wav.h"

namespace wavtest {

struct MeasuredTone {
  double start = 0;  // in samples
  double end = 0;
  double freq_hz = 0;
  double length() const { return end - start; }
};

struct Analysis {
  std::vector<MeasuredTone> tones;
  double shortest_half_period = 1e9;  // samples between two crossings inside any tone
};

inline Analysis Analyze(const std::vector<int16_t>& v, double rate = host::kSampleRateHz,
                        double amplitude = host::kSpeakerAmplitude) {
  Analysis out;
  const double full = amplitude - 1.5;  // a sample the wave covers wholly on one side
  size_t n = v.size();
  size_t i = 0;
  while (i < n) {
    // A sounding run: from a non-zero sample up to three zeros in a row.
    while (i < n && v[i] == 0) ++i;
    if (i >= n) break;
    size_t first = i, last = i;
    size_t zeros = 0;
    for (; i < n; ++i) {
      if (v[i] == 0) {
        if (++zeros >= 3) break;
      } else {
        zeros = 0;
        last = i;
      }
    }
    // Crossings inside the run: inside a sample that holds both signs (its
    // mean tells where), or on the boundary between two whole samples.
    std::vector<double> cross;
    for (size_t k = first; k <= last; ++k) {
      double a = v[k];
      if (std::fabs(a) < full && k > first && k < last) {
        double before = v[k - 1], after = v[k + 1];
        if (before > 0 && after < 0) cross.push_back(double(k) + (1 + a / amplitude) / 2);
        if (before < 0 && after > 0) cross.push_back(double(k) + (1 - a / amplitude) / 2);
      } else if (k < last && std::fabs(a) >= full && std::fabs(double(v[k + 1])) >= full &&
                 (a > 0) != (v[k + 1] > 0)) {
        cross.push_back(double(k + 1));
      }
    }
    // The tone starts where the first sample's share of sound begins and ends
    // where the last one's stops.
    double run_start = double(first) + 1 - std::fabs(double(v[first])) / amplitude;
    double run_end = double(last) + std::fabs(double(v[last])) / amplitude;
    // Group the half periods: one tone while they keep their length.
    struct Group {
      size_t from, to;  // indices into cross
    };
    std::vector<Group> groups;
    for (size_t k = 0; k + 1 < cross.size(); ++k) {
      double d = cross[k + 1] - cross[k];
      if (!groups.empty() && groups.back().to == k) {
        double d0 = cross[groups.back().from + 1] - cross[groups.back().from];
        if (std::fabs(d - d0) < 0.05) {
          groups.back().to = k + 1;
          continue;
        }
      }
      groups.push_back({k, k + 1});
    }
    // A lone interval between two tones is the one the change falls in.
    std::vector<Group> tones;
    for (const Group& g : groups)
      if (g.to - g.from >= 2) tones.push_back(g);
    std::vector<MeasuredTone> measured;
    for (const Group& g : tones) {
      MeasuredTone t;
      double half = (cross[g.to] - cross[g.from]) / double(g.to - g.from);
      if (half < out.shortest_half_period) out.shortest_half_period = half;
      t.freq_hz = rate / (2 * half);
      measured.push_back(t);
    }
    for (size_t k = 0; k < measured.size(); ++k) {
      if (k == 0) {
        measured[k].start = run_start;
      } else {
        // Phase runs on: the half period from the last crossing of one tone to
        // the first of the next is shared between them.
        double ca = cross[tones[k - 1].to], cb = cross[tones[k].from];
        double fa = measured[k - 1].freq_hz, fb = measured[k].freq_hz;
        double tb = (rate / 2 - cb * fb + ca * fa) / (fa - fb);
        measured[k - 1].end = tb;
        measured[k].start = tb;
        double boundary = cb - ca;
        if (boundary < out.shortest_half_period) out.shortest_half_period = boundary;
      }
    }
    if (!measured.empty()) measured.back().end = run_end;
    out.tones.insert(out.tones.end(), measured.begin(), measured.end());
  }
  return out;
}

// Samples of a 16-bit mono WAV file, or empty when it is not one.
inline std::vector<int16_t> ReadWavSamples(const std::string& path, uint32_t* rate = nullptr) {
  std::vector<int16_t> s;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return s;
  std::vector<uint8_t> b;
  uint8_t buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + got);
  std::fclose(f);
  auto le = [&](size_t at, int bytes) {
    uint32_t v = 0;
    for (int k = 0; k < bytes; ++k) v |= uint32_t(b[at + size_t(k)]) << (8 * k);
    return v;
  };
  if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
      std::string(b.begin() + 8, b.begin() + 16) != "WAVEfmt " || le(20, 2) != 1 ||
      le(22, 2) != 1 || le(34, 2) != 16 || std::string(b.begin() + 36, b.begin() + 40) != "data")
    return s;
  if (rate) *rate = le(24, 4);
  uint32_t data = le(40, 4);
  if (le(4, 4) != 36 + data || 44 + size_t(data) != b.size()) return s;
  for (size_t k = 44; k + 1 < b.size(); k += 2) s.push_back(int16_t(le(k, 2)));
  return s;
}

}  // namespace wavtest
