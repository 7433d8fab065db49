// Moments at chosen machine times (--at) and the keys that ended a show: a key
// source in front of the machine's own keyboard, due at each of those times so
// that the machine looks at it then (on the fast clock at exactly that time, on
// the real clock at its first look at or after it), when the pictures and dumps
// are taken. It also tells which of the keys it passed on would end a show.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/devices.h"

namespace host {

class TimedMoments : public platform::KeySource, public platform::Observer {
 public:
  // `times` in ascending order; `keys` the keyboard behind it (may be null);
  // `observers` take the moments (pictures, canvases, dumps).
  TimedMoments(std::vector<platform::Cycles> times, platform::KeySource* keys,
               std::vector<platform::Observer*> observers);
  // The machine the moments are of; until it is given none is taken.
  void attach(const platform::Machine* m) { machine_ = m; }

  void collect(platform::Cycles now, std::vector<platform::KeyPress>& out) override;
  platform::Cycles next_due() const override;
  bool live() const override { return keys_ && keys_->live(); }
  bool ended() const override { return (!keys_ || keys_->ended()) && next_ >= times_.size(); }

  // The program's own moments (a file has played), counted.
  void moment(const platform::Machine&) override { ++program_moments_; }
  void finish(const platform::Machine&, unsigned) override {}

  // A key other than the arrows (which only change the speed) came: the one
  // that ends a show. `after_moments` is how many of the program's moments had
  // been marked when the first such key came.
  bool show_key() const { return show_key_; }
  unsigned show_key_after_moments() const { return show_key_moments_; }
  // The moments taken at the chosen times.
  size_t taken() const { return next_; }

 private:
  std::vector<platform::Cycles> times_;
  platform::KeySource* keys_;
  std::vector<platform::Observer*> observers_;
  const platform::Machine* machine_ = nullptr;
  size_t next_ = 0;  // the first time not yet reached
  unsigned program_moments_ = 0;
  bool show_key_ = false;
  unsigned show_key_moments_ = 0;
};

// Seconds of machine time as PIT cycles.
platform::Cycles SecondsToCycles(double seconds);

}  // namespace host
